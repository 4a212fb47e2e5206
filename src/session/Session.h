// SPDX-License-Identifier: MIT
#pragma once
// What the command sets share: the cassette, the options, the play state, the companion flags
// and the window's own state, the platform parts, and the few calls one command set makes on
// another. Command sets depend on this interface, never on each other; the jukebox object
// (core/Jukebox.h) owns them and routes these calls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Cassette.h"
#include "model/CassetteCodec.h"
#include "model/Settings.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"
#include "session/Gate.h"
#include "session/LongWork.h"
#include "session/WindowState.h"

namespace tovela {

struct PlayState {
  bool playing = false;  // a song was started and not reset; stays on while paused
  bool paused = false;
  int currentTrack = 0;            // CD track in play
  std::int64_t startPosition = 0;  // where the next Play starts (ms)
  std::string tempPlayFile;        // the prepared form of the song in play
};

struct CompanionFlags {
  bool enabled = false;  // MmHelpPonkichi
  bool pending = false;  // CharacterPending
  int skipPoint = 100;   // SkipPoint
};

struct Platform {
  Prompts& prompts;
  MediaPlayer& player;
  Shell& shell;
  Clock& clock;
  Random& random;
};

enum class ReadMode { Replace, Append };
enum class AdoptMode { Cassette, Song };
enum class CasOpenMode { Dialog, Named, Undo };

// What a long step asks of the window while it blocks it (the main window; nothing without
// one).
class WindowPainter {
 public:
  virtual ~WindowPainter() = default;
  // Between the blocks of an archive song's unpack before it plays, so a slow disk does not
  // freeze the window: it may repaint and run its timers (whose ticks are gate passes of
  // their own).
  virtual void KeepPainting() = 0;
  // A drop's walk starts, after the busy text was set: the window shows it at once (without
  // a worker the walk runs right after, on the window's thread).
  virtual void ShowBusy() = 0;
};

class CassetteCommands;
class Companion;
class Editing;
class Jukebox;
class Playback;
struct SessionTestAccess;

// Who may change the open cassette (through its own named changes): the command sets that
// edit it, play it and open it, and the core; the window and the desktop's controls only read.
class CassetteKey {
  CassetteKey() = default;
  friend class CassetteCommands;
  friend class Companion;
  friend class Editing;
  friend class Jukebox;
  friend class Playback;
  friend struct SessionTestAccess;
};

// The file dialogs keep their last folder and name between uses.
struct FileDialogs {
  std::string openDir, openName{kNewCassetteName};
  std::string saveDir, saveName{kNewCassetteName};
};

// How SaveSettings writes the restore record (CASSET Return, FileName, OpenFile, Change,
// Play). By default it follows the cassette; the unattended exit save may have kept a
// changed named cassette in the hand-off file, and a copy that does not hold the instance
// lock leaves the record to the copy that does.
struct RestoreRecord {
  bool write = true;
  std::string contentFile;  // empty: the cassette's own file, or the hand-off file when new
};

// Reads a song's title when it is added.
using TitleReader = std::function<std::string(const std::string& path)>;

class Session {
 public:
  Session(AppPaths paths, Platform platform);
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where the program's files are, fixed at construction.
  const AppPaths& paths() const { return paths_; }
  Prompts& prompts;
  MediaPlayer& player;
  Shell& shell;
  Clock& clock;
  Random& random;

  // --- the state: everyone reads it here; each piece has one owner that changes it ---
  // The open cassette; the command sets change it through its own named changes.
  const Cassette& cassette() const { return cassette_; }
  Cassette& EditCassette(CassetteKey) { return cassette_; }
  // The options and the cassette history; changed here (the settings file, the names the
  // dialogs adopt, and the named changes below).
  const Settings& settings() const { return settings_; }
  // What the commands set for the window to show; changed here (named changes below).
  const UiState& ui() const { return ui_; }
  const FileDialogs& dialogs() const { return dialogs_; }
  const RestoreRecord& restoreRecord() const { return restoreRecord_; }
  // The companion character's flags: the companion's own.
  virtual const CompanionFlags& companion() const = 0;
  // The position bar TbPosition, 0..100: playback's own.
  virtual int position() const = 0;
  // The one way in: every command, tick, step, turn and hand-off passes here. The gate
  // keeps its own state behind its operations.
  Gate gate;

  // --- named changes of the settings ---
  // Which list is shown (paths or titles).
  void SetPathView(bool pathView) { settings_.pathView = pathView; }
  // Where the main window was when it closed or the session saved.
  void SetWindowBounds(const WindowBounds& bounds) { settings_.bounds = bounds; }
  // The settings dialog confirmed: its options (not the history, folders, bounds or view).
  void ConfirmOptions(const Settings& chosen);
  // The display program is not installed: the link stays off.
  void DisplayProgramMissing() { settings_.mirusuke = false; }

  // --- named changes of what the window shows ---
  void ShowAppTitle(std::string title) { ui_.appTitle = std::move(title); }
  void ShowButtonHints(std::string shuffle, std::string stop) {
    ui_.shuffleHint = std::move(shuffle);
    ui_.stopHint = std::move(stop);
  }
  void ShowPlayMethod(int method) { ui_.playMethod = method; }
  // The undo snapshot holds a state of the open cassette, named by the caption.
  void OfferUndo(std::string caption) {
    ui_.undoCaption = std::move(caption);
    ui_.undoAvailable = true;
  }
  // The snapshot is of a cassette left behind.
  void WithdrawUndo() { ui_.undoAvailable = false; }
  // A long add runs (the status bar shows the text) or has ended.
  void ShowBusyText(std::string text) {
    ui_.busyText = std::move(text);
    ui_.busy = true;
  }
  void EndBusy() { ui_.busy = false; }
  // The in-place rename box over a row, and its end.
  void OpenRenameBox(int row, std::string text) {
    ui_.renameRow = row;
    ui_.renameText = std::move(text);
    ui_.renaming = true;
  }
  void CloseRenameBox() { ui_.renaming = false; }

  // --- named changes of the dialogs' places and the restore record ---
  // The open dialog starts in the cassette folder with no name.
  void StartOpenDialogAt(const std::string& dir) {
    dialogs_.openDir = dir;
    dialogs_.openName.clear();
  }
  void SetOpenDialogName(const std::string& name) { dialogs_.openName = name; }
  // Both dialogs start in a folder.
  void SetDialogFolders(const std::string& dir) { dialogs_.saveDir = dialogs_.openDir = dir; }
  void SetRestoreRecord(RestoreRecord record) { restoreRecord_ = std::move(record); }
  void KeepContentIn(const std::string& file) { restoreRecord_.contentFile = file; }

  // --- calls between command sets ---
  // The play state; only playback changes it.
  virtual const PlayState& play() const = 0;
  // Where the next Play starts (ms), as a cassette read gives it.
  virtual void SetStartPosition(std::int64_t ms) = 0;
  // The position bar back to its start.
  virtual void RewindBar() = 0;
  // The companion character on or off (its menu mark follows).
  virtual void SwitchCharacter(bool on) = 0;
  // Ends an unfinished in-place rename.
  virtual void CancelRename() = 0;
  // Stops and closes the player when a song is in play.
  virtual void StopPlayer() = 0;
  // Stops the player and leaves the play state (nothing in play).
  virtual void StopAndReset() = 0;
  // Plays a song and enters the play state, or runs the unplayable-song handling.
  virtual void StartAndFollow(int index, std::int64_t start) = 0;
  // Plays the selected song of a cassette just opened from its stored position.
  virtual void PlayOpenedCassette() = 0;
  // The cassette open routine (the open dialog, a named file, or the undo snapshot).
  virtual void OpenCassette(CasOpenMode mode, const std::string& file = {}) = 0;
  virtual void Shuffle(int first) = 0;
  // The stop command: pauses the song in play; a second one (or nothing in play) stops.
  virtual void PauseOrStop() = 0;
  // Adds songs, folders, archives and cassettes handed over by the file manager.
  virtual void AddHandedOverSongs(const std::vector<std::string>& names) = 0;

  // --- the two lists ---
  ListView shownView() const { return settings_.pathView ? ListView::Path : ListView::File; }
  // The selection of the shown list (the user's).
  int ShownSelection() const { return cassette_.selection(shownView()); }
  void Select(int row) { cassette_.select(row); }
  // Keeps the hidden list's selection equal to the shown one.
  void SyncSelection() { cassette_.syncSelection(shownView()); }
  // Asks the window to do something once (see WindowRequests); readers see what waits.
  void Request(const WindowRequest& request) { requests_.Push(request); }
  const WindowRequests& requests() const { return requests_; }
  // Asks the window to move the focus back to the shown list (or the rename box).
  void RequestFocus() { Request(WindowRequest::Focus()); }
  // The window that paints during long steps (between the blocks of an archive song's unpack
  // before it plays), attached once it exists (null: none).
  void AttachPainter(WindowPainter* painter) { painter_ = painter; }
  void KeepPainting() const {
    if (painter_) painter_->KeepPainting();
  }
  void ShowBusy() const {
    if (painter_) painter_->ShowBusy();
  }
  // --- long work ---
  // Runs `job` on a worker thread once the window has given a wake (SetWorkWake), else at
  // once on this thread. What the job returns is applied in one pass of the gate
  // (Entry::Result), `settle` right after it; a cancelled job's settle runs at the cancel.
  // While the work is out the gate holds commands, drops and hand-offs; the tape goes on.
  // At the end of the program a user's own work is dropped; work on names handed over by
  // another copy (taken from its queue, kept nowhere else) lands first.
  enum class AtExit { Drop, Land };
  void RunLong(LongWork::Job job, std::function<void()> settle = {}, AtExit atExit = AtExit::Drop);
  bool WorkOut() const { return gate.WorkOut(); }
  // The worker's result is ready: called on the window thread after the wake.
  void WorkReady();
  // The program ends during long work: it stops and nothing of it lands (or, for work that
  // must land, it is waited for and applied now); the commands kept for after it are
  // forgotten.
  void CancelWork();
  // Waits for long work and applies its result now: a step about to replace the cassette
  // (the end of the tape's open dialog) first lands the songs on the cassette they were
  // added to.
  void FinishWork();
  // Long work runs here and now, inside the pass that asks (the end of the program).
  void SetWorkInline(bool now) { workInline_ = now; }
  // Called on the worker thread when a result is ready; it must hand a call of WorkReady
  // over to the window thread.
  void SetWorkWake(std::function<void()> wake) { work_.SetWake(std::move(wake)); }
  // Opens the help pages with the desktop's handler; a missing page or a refusing handler
  // shows and reports nothing.
  void OpenHelp() { shell.openFile(paths_.helpFile); }

  // --- names and history ---
  std::string SongTitleOf(const std::string& path);
  // The name a cassette is written under: ".cas" added unless the extension is one of ours.
  static std::string CassetteFileNameRule(const std::string& name);
  // The name chosen in the save dialog, completed, becomes the cassette's name and both
  // dialogs' name; its folder becomes the cassette folder.
  void AdoptSaveName(const std::string& chosen);
  void AdoptOpenName(const std::string& name, AdoptMode mode);
  // The cassette becomes a new one: the placeholder name (also in both dialogs), unmodified.
  void BecomeNewCassette();

  // --- the cassette file ---
  // The open cassette in the file layout, with the play place (the song in play and its
  // position, or the selection).
  std::vector<std::string> CassetteLines();
  // That play place: the index and position lines.
  std::pair<long long, long long> CassettePlace();
  // Writes the open cassette; nothing for an empty one. False (after the file error
  // message) when it could not be written.
  bool AddFooter(const std::string& fileName);
  // Reads a cassette file's lines; nothing (after the file error message) when it cannot
  // be read. Text that reads as CP932 and as UTF-8 alike is taken in the reading under which
  // more of its paths name existing files; relative paths count against `songFolder` (by
  // default the folder of the file itself).
  std::optional<std::vector<std::string>> LoadCassetteLines(const std::string& fileName,
                                                            const std::string& songFolder = {});
  // The folder relative song paths of the open cassette are resolved against.
  std::string SongFolder() const;
  // Puts a cassette's lines into the open cassette: Replace clears it first and takes the
  // stored selection and start position; Append adds the songs. False when the reader gave
  // a message (a damaged or foreign file). Lines handed over (std::move) go into the songs
  // without a copy.
  bool ReadFooter(std::vector<std::string> lines, ReadMode mode);

  // --- the settings file ---
  void LoadSettings();
  void SaveSettings();

  // --- messages ---
  void ShowCannotOpen(const std::string& file);
  void ShowCannotCreate(const std::string& file);
  void ShowError(const std::string& text);

  // Reads a song's title when it is added (the file name until the jukebox sets its reader).
  void SetTitleReader(TitleReader reader) { titleReader_ = std::move(reader); }
  // The reader itself, for long work: it must be safe on a worker thread.
  TitleReader titleReader() const;

 protected:
  WindowRequests requests_;

 private:
  friend struct SessionTestAccess;
  AppPaths paths_;
  Cassette cassette_;
  Settings settings_;
  UiState ui_;
  FileDialogs dialogs_;
  RestoreRecord restoreRecord_;

 private:
  TitleReader titleReader_;
  WindowPainter* painter_ = nullptr;
  // Last, so it ends (and its worker with it) before anything the work's result refers to.
  LongWork work_;
  std::function<void()> settle_;
  AtExit workAtExit_ = AtExit::Drop;
  bool workInline_ = false;
  std::uint64_t workSerial_ = 0;
};

}  // namespace tovela
