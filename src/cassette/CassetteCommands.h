// SPDX-License-Identifier: MIT
#pragma once
// The File menu on whole cassettes, the hand-off from later copies, the start-up restore,
// auto-save and the exit save.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "session/Session.h"

namespace tovela {

// Which command leaves the cassette: they differ in what a chosen save name becomes.
enum class LeaveKind {
  Open,     // open and history: the chosen name is taken as typed
  New,      // new and convert: the chosen name goes through AdoptSaveName
  Handoff,  // a cassette handed over: the save dialog only when there are songs
};

// How the exit save meets a changed cassette.
enum class CloseMode {
  Ask,         // the user closes: the save question as usual
  Unattended,  // the desktop session ends or the process is told to end: nobody can answer,
               // so a changed cassette is kept as after "No" and comes back changed next time
};

class CassetteCommands {
 public:
  explicit CassetteCommands(Session& session) : s_(session) {}

  // Asks whether to save a changed cassette and writes it back; false: the command stops.
  bool LeaveCassette(const std::string& question, const std::string& title,
                     LeaveKind kind = LeaveKind::Open);
  void CasOpen(CasOpenMode mode, const std::string& name = {});

  void NewCassette();
  void OpenCassetteFile();
  void SaveCassette();
  void SaveCassetteAs();
  // k = 1..5
  void OpenFromHistory(int k);
  void Exit();
  void ConvertToRelativePaths();

  // Names handed over by the file manager (at start, or from a later copy).
  void OpenShellFiles(const std::vector<std::string>& names);
  // From the 50 ms tick: opens each batch a later copy left, in arrival order. Only the copy
  // that holds the instance lock takes them. True when a batch was opened.
  // Batches taken from the queue and not opened yet (one went out as long work).
  bool HandoffsPending() const { return !pending_.empty(); }
  bool CheckHandoff();
  // A hand-off is being opened (its question may be open): checks wait until it is done.
  bool handlingHandoff() const { return s_.gate.Running(Entry::Handoff); }
  // This copy holds the instance lock: it takes hand-offs, keeps the restore record and the
  // recovery copy. Another copy leaves all three to it (the program sets this at start).
  bool takesHandoffs() const { return takesHandoffs_; }
  void SetTakesHandoffs(bool holdsLock) { takesHandoffs_ = holdsLock; }

  // Main window creation after the settings are read: restores the last cassette (no
  // names) or opens the names given on the command line.
  void Startup(const std::vector<std::string>& names, bool secondInstance);
  // The start-up restore without names.
  void StartupRestore(bool secondInstance);
  bool RestoreCassette(const std::string& contentFile);

  void AutoSave();
  // The exit save; false refuses the close. Unattended, it asks nothing and shows nothing:
  // a named cassette that the attended save writes without a question (unchanged, or
  // changed with AutoSave on) goes to its file; any other cassette goes to the hand-off
  // file and the restore record names that file, so the next start shows it, changed, under
  // its own name. A copy that does not hold the instance lock never touches the restore
  // record: its unsaved songs go to the hand-off queue as one batch for the copy that does.
  // False only when nothing could be written (the reason goes to the log).
  bool FormCloseQuery(CloseMode mode = CloseMode::Ask);
  // The end of the run; harmless when run twice.
  void ShutDown();

 private:
  bool takesHandoffs_ = true;
  // Shows the save dialog; false when cancelled. The file the cassette will be written to is
  // the chosen name completed with ".cas": when that file exists, the user is asked before it
  // is replaced (the dialog itself only knows the typed name).
  bool AskSaveName(std::string& chosen);
  // Save and Save As after the name is known: adopt it, write, and show the saved state.
  void SaveUnder(const std::string& name);
  void NamedOpen(const std::string& file);
  // Reads a cassette file into the open cassette, replacing it; false when the file could
  // not be read (after its message).
  bool LoadReplacing(const std::string& file);
  bool UnattendedExitSave();
  // Writes the open cassette without a message; false (logged) when it could not.
  bool WriteQuietly(const std::string& file);
  // A copy without the instance lock: its songs as one hand-off batch, once per change.
  bool HandOverUnsavedSongs();

  Session& s_;
  std::deque<std::vector<std::string>> pending_;
  // The settings file as last seen without a raised flag (inode, size, change times); while
  // it stays so, a tick need not read and parse it again.
  struct FileStamp {
    unsigned long long inode = 0, size = 0;
    long long mtimeNs = -1, ctimeNs = -1;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp quietIni_;
  // The content file the start-up restore could not read: never overwritten at exit.
  std::string unreadableRestore_;
  // The cassette revision last handed over at exit: a second unattended save (the session's
  // save point, then its end) does not hand the same songs over twice.
  std::optional<std::uint64_t> handedOverRevision_;
};

}  // namespace tovela
