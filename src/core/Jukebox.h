// SPDX-License-Identifier: MIT
#pragma once
// The jukebox core: the session the command sets share, the command sets themselves, and
// the routing of the calls between them. The window (or a test) drives it through the command
// sets' handlers, the 50 ms tick and the presentation of what to show; the platform parts
// (prompts, player, shell, clock, random) come in from outside, so tests use fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cassette/CassetteCommands.h"
#include "editing/Editing.h"
#include "playback/Playback.h"
#include "session/Presentation.h"
#include "session/Session.h"

namespace tovela {

namespace link {
class DisplayLink;
struct DisplayLinkState;
}  // namespace link

class CassetteCommands;
class Companion;
class Editing;
class ListDisplay;
class Playback;
class SetupCommands;
class TrayCommands;

class Jukebox final : public Session {
 public:
  // Wires the command sets together with the song title reader (Recomposer songs get their
  // converted titles) and the player's preparation steps: the program and the tests use
  // this same wiring.
  Jukebox(AppPaths paths, Platform platform);
  ~Jukebox() override;

  CassetteCommands& files() { return *files_; }
  ListDisplay& view() { return *view_; }
  Editing& editing() { return *editing_; }
  Playback& playback() { return *playback_; }
  SetupCommands& setup() { return *setup_; }
  TrayCommands& tray() { return *tray_; }
  // The companion character ポンキチ (it keeps its own flags; the session reads them).
  Companion& character() { return *character_; }

  // --- the commands: each one pass of the gate (deferred while a command's question is
  // open, run at once under the character's dialog) ---
  // cassette
  void NewCassette();
  void OpenCassetteFile();
  void SaveCassette();
  void SaveCassetteAs();
  void OpenFromHistory(int k);
  void Exit();
  void ConvertToRelativePaths();
  void AutoSave();
  // Names from the file manager or a remote control: the same routine as a hand-off's.
  void OpenHandedFiles(const std::vector<std::string>& names);
  // The close query (the window's close): false keeps the window open.
  bool CloseQuery(CloseMode mode);
  // editing
  void Undo();
  void AddSongFiles();
  void AddCassetteContents();
  void DeleteSelectedSong();
  void ShuffleAll();
  void ShuffleAfterCurrent();
  void ShuffleRemaining();
  void SortByName();
  void MoveSong(int from, int to);
  void BeginRename();
  void EndRename(RenameKey key, const std::string& text);
  void ExportSelectedSong();
  void ShowSongFolder();
  void OpenSongWithApplication();
  void SendPlayingSong();
  // Files dropped on the window; refused (false) while a command's question is open, kept
  // for later while long work (another drop's walk) is out.
  bool MayDrop() const { return gate.Check(Entry::Drop) != Verdict::Refuse; }
  bool DropFiles(const std::vector<std::string>& names);
  // the lists
  // The user moved a list's selection (the command SelectionChosen follows for a row).
  void SelectInList(ListView view, int row) { EditCassette({}).selectIn(view, row); }
  void SelectionChosen();
  void ShowSongInPlay();
  void ShowPaths();
  void ShowTitles();
  // playback
  void PlayOrResume();
  void PauseOrStop() override;
  void NextSong();
  void PreviousSong();
  void PlaySelected();
  void ListKeyDown(ListKey key);
  void TogglePause();
  void PlayContinuously();
  void RepeatOneSong();
  void StopAfterOneSong();
  void MoveBar(int value);
  void BarKeyDown(BarKey key);
  void BarKeyUp(BarKey key);
  void SeekTo(std::int64_t ms);
  // setup, help, tray, the character
  void OpenSettings();
  void OpenHelpPages();
  void ShowAbout();
  void RestoreWindow();
  void MinimizeToTray(bool lockRunning);
  void RemoveTrayIcon();
  void ToggleCharacter();
  void EndLock();
  // A command of a form with handlers of its own (the settings dialog), as one pass.
  void RunCommand(const std::function<void()>& body);
  // Whether a command may run now (a remote control refuses rather than waits).
  bool MayRunCommand() const { return gate.MayStart(Entry::Command); }

  // The program ends: the user's own long work is dropped, work on names handed over by
  // another copy lands, and batches waiting behind it are opened.
  void EndLongWork();

  // The 50 ms tick, one pass: names handed over by later copies, then polling and play
  // sequencing, then the companion character's turns due from the songs that ended. What
  // the gate holds now (a hand-off inside a command's question, the step inside it) waits
  // for a later tick. True when a hand-off was opened.
  bool Tick();
  // Whether a tick has anything to do: a song in play (or opening, or paused), a companion
  // turn or an after-song step waiting, a hand-off to look for. When none holds, the
  // window's timer rests until a command, a hand-off or a press in the display program
  // wakes it.
  bool NeedsTick() const;
  // The wait before the next tick while one is needed: 50 ms, or longer while a song plays
  // with nothing else waiting (see Playback::nextTickMs).
  int NextTickMs() const;
  // Told by a window that watches the settings file for raised hand-off flags: ticks then
  // look for a hand-off only after `NoteHandoff`, not every 50 ms.
  void WatchHandoffs() { handoffWatched_ = true; }
  // The settings file (or its folder) changed: the next tick looks for a hand-off.
  void NoteHandoff() { handoffDue_ = true; }

  // --- the change notice ---
  // At the end of every pass, nested ones included, the display link is brought up to date
  // and each listener told: the window (texts, title, bar, marks), the tray tip, MPRIS.
  class Listener {
   public:
    virtual ~Listener() = default;
    // `entry`: what the pass was; `outermost`: nothing else runs now.
    virtual void Published(Entry entry, bool outermost) = 0;
  };
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // What the window shows now.
  WindowState View() const;
  // The window state after a pass, and how much changed since the last call. `afterCommand`
  // also looks again at what the presentation takes from outside (whether the path
  // converter is installed); ticks do not touch the disk for it.
  struct Frame {
    const WindowState& state;
    Change change;
  };
  Frame Refresh(bool afterCommand);
  // What the window is asked to do once, oldest first; taken once each pass by the window.
  std::vector<WindowRequest> TakeRequests();

  // --- calls between command sets ---
  const PlayState& play() const override;
  void SetStartPosition(std::int64_t ms) override;
  void RewindBar() override;
  void SwitchCharacter(bool on) override;
  const CompanionFlags& companion() const override;
  int position() const override;
  void CancelRename() override;
  void StopPlayer() override;
  void StopAndReset() override;
  void StartAndFollow(int index, std::int64_t start) override;
  void PlayOpenedCassette() override;
  void OpenCassette(CasOpenMode mode, const std::string& file = {}) override;
  void Shuffle(int first) override;
  void AddHandedOverSongs(const std::vector<std::string>& names) override;

 private:
  std::unique_ptr<CassetteCommands> files_;
  std::unique_ptr<ListDisplay> view_;
  std::unique_ptr<Editing> editing_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<link::DisplayLink> displayLink_;
  // Something a tick must look for every 50 ms: an unwatched file, a companion turn, a
  // hand-off due or in progress.
  bool PollsEveryTick() const;
  std::unique_ptr<SetupCommands> setup_;
  std::unique_ptr<TrayCommands> tray_;
  std::unique_ptr<Companion> character_;
  int turnsDue_ = 0;
  bool handoffWatched_ = false;
  // A batch may have arrived before the watch began: the first tick looks.
  bool handoffDue_ = true;
  // The steps playback takes from the rest of the jukebox (turns, the display link).
  PlaybackSteps PlaybackWiring();
  // A command through the gate.
  void Command(const std::function<void()>& body);
  // The end of a pass: selections in line, the display link, the listeners.
  void Publish(Entry entry, bool outermost);
  // The state of play as the display link shows it, without the times.
  link::DisplayLinkState LinkState() const;
  void PublishLink();
  // What the last tick read of the song in play, and which song that was.
  TickTimes linkTimes_;
  int linkTimesIndex_ = -1;
  std::string linkTraced_;
  std::vector<Listener*> listeners_;
  PresentationInputs inputs_;
  WindowState shown_;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
};

}  // namespace tovela
