#pragma once
// Playlist editing: adding songs, reordering and removal, rename, undo, sending songs elsewhere.
#include <string>
#include <vector>

namespace tovela {

class Jukebox;

class Editing {
 public:
  explicit Editing(Jukebox& jb) : jb_(jb) {}

  // Ends an unfinished in-place rename.
  void CancelRename();
  // Writes the undo snapshot and names the command in the Undo caption.
  void SaveUndoSnapshot(const std::string& caption);
  // Adds loose songs, folders, archives and cassettes handed over from the file manager.
  void OpenShellSongs(const std::vector<std::string>& names);
  // Full shuffle of the cassette (also the end-of-cassette action).
  void FullShuffle();

 private:
  Jukebox& jb_;
};

}  // namespace tovela
