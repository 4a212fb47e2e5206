#pragma once
// The jukebox core: the session the command sets share, the command sets themselves, and
// the routing of the calls between them. The window (or a test) drives it through the command
// sets' handlers, the 50 ms tick and the presentation of what to show; the platform parts
// (prompts, player, shell, clock, random) come in from outside, so tests use fakes.
#include <memory>
#include <string>
#include <vector>

#include "session/Presentation.h"
#include "session/Session.h"

namespace tovela {

namespace link {
class DisplayLink;
}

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
  // The companion character ポンキチ (the session's `companion` holds its flags).
  Companion& character() { return *character_; }

  // The 50 ms tick: names handed over by later copies, then polling and play sequencing, then
  // the companion character's turns due from the songs that ended.
  // Hand-offs wait while a command's question is open or the window has another reason
  // (`handoffsAllowed` false: a popup menu is open): they would change the cassette under
  // it. True when a hand-off was opened.
  bool Tick(bool handoffsAllowed = true);
  // Whether a tick has anything to do: a song in play (or opening, or paused), the display
  // link on and not yet told of a command (or not watched), a companion turn or an
  // after-song step waiting, a hand-off to look for. When none holds, the window's timer
  // rests until a command, a hand-off or a press in the display program wakes it.
  bool NeedsTick() const;
  // A command or the after-song step is under way (in a question, or while the window is
  // kept painted): nothing else may change the cassette now.
  bool busy() const;
  // The wait before the next tick while one is needed: 50 ms, or longer while a song plays
  // with nothing else waiting (see Playback::nextTickMs).
  int NextTickMs() const;
  // Set by a window that watches the settings file for raised hand-off flags: ticks then
  // look for a hand-off only after `NoteHandoff`, not every 50 ms.
  bool handoffWatched = false;
  // The settings file (or its folder) changed: the next tick looks for a hand-off.
  void NoteHandoff() { handoffDue_ = true; }

  // What the window shows now.
  WindowState View() const;
  // The window state after a command or a tick, and how much changed since the last call.
  // `afterCommand` also looks again at what the presentation takes from outside (whether
  // the path converter is installed); ticks do not touch the disk for it.
  struct Frame {
    const WindowState& state;
    Change change;
  };
  Frame Refresh(bool afterCommand);

  // --- calls between command sets ---
  void CancelRename() override;
  void StopPlayer() override;
  void StopAndReset() override;
  void StartAndFollow(int index, std::int64_t start) override;
  void PlayOpenedCassette() override;
  void OpenCassette(CasOpenMode mode, const std::string& file = {}) override;
  void Shuffle(int first) override;
  void StopCommand() override;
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
  // A batch may have arrived before the watch began: the first tick looks.
  bool handoffDue_ = true;
  // A command ran since the last tick: the display link has yet to publish what it changed.
  bool linkStale_ = true;
  PresentationInputs inputs_;
  WindowState shown_;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
};

}  // namespace tovela
