#pragma once
// The File menu on whole cassettes, the hand-off from later copies, auto-save and recovery.
#include <string>

namespace tovela {

class Jukebox;

enum class CasOpenMode { Dialog, Named, Undo };

class CassetteCommands {
 public:
  explicit CassetteCommands(Jukebox& jb) : jb_(jb) {}

  // Asks whether to save a changed cassette and writes it back; false: the command stops.
  bool LeaveCassette(const std::string& question, const std::string& title);
  void CasOpen(CasOpenMode mode, const std::string& name = {});

 private:
  Jukebox& jb_;
};

}  // namespace tovela
