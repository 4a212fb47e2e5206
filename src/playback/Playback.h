// SPDX-License-Identifier: MIT
#pragma once
// Playback: the player engine routines, play sequencing, polling and the window state refresh.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/Session.h"

namespace tovela {

// What one tick read from the player, in the minutes/seconds form the companion display
// link writes. `valid` is false when the position or length could not be read.
struct TickTimes {
  bool valid = false;
  int positionMinutes = 0, positionSeconds = 0;
  int lengthMinutes = 0, lengthSeconds = 0;
};

// The steps other parts of the jukebox give playback, fixed when it is built. An empty
// converter or archive reader means our own; an empty turn, exchange or notice does nothing.
struct PlaybackSteps {
  std::function<int(const std::string& source, const std::string& target)> convertRecomposer;
  std::function<std::optional<std::string>(const std::string& archivePath,
                                           std::string& tempPlayFile)>
      extractArchiveSong;
  // The companion character's turn after a song (when switched on).
  std::function<void()> characterTurn;
  // The companion display exchange, run by each tick while that link is on.
  std::function<void(const TickTimes&)> displayExchange;
  // Told of a play method the user chose in the menu.
  std::function<void(int method)> playMethodChosen;
};

enum class ListKey { Enter, Space, Other };
// Keys the position bar reacts to.
enum class BarKey { Shift, Other };

class Playback {
 public:
  explicit Playback(Session& session, PlaybackSteps steps = {});

  // --- the player engine ---
  // Starts the song at index (-1 means 0) from a start position (ms); true when it started.
  // False when nothing could be opened, including a bad CD track number or a failed unpack.
  bool Play(int index, std::int64_t start);
  // Stops and closes the player when a song is in play.
  void Stop();

  // --- the play state (kept here; others read it through the session) ---
  const PlayState& state() const { return play_; }
  // Where the next Play starts (ms).
  void SetStartPosition(std::int64_t ms) { play_.startPosition = ms; }
  // The position bar TbPosition, 0..100.
  int bar() const { return bar_; }
  void RewindBar() { bar_ = 0; }
  void StartPlayState();
  void ResetPlayState();
  // Play, then enter the playing state or run the unplayable-song handling.
  void StartAndFollow(int index, std::int64_t start);
  // The selected song of a cassette just opened, from the stored start position.
  void PlayOpenedCassette();
  void BrokenFileChecking();
  void BrokenFileProcess();
  // The song in play has ended: choose and start the next one.
  void AfterSong();

  // --- commands ---
  void PlayOrResume();
  void PauseOrStop();  // first press pauses, second stops
  void NextSong();
  void PreviousSong();
  void PlaySelected();
  // Enter plays the selected song, Space stops.
  void ListKeyDown(ListKey key);
  void TogglePause();
  void PlayContinuously();
  void RepeatOneSong();
  void StopAfterOneSong();

  // --- polling and seeking ---
  // The 50 ms tick. The window runs the hand-off check of later starts itself, before
  // calling this, on every tick (also while a tick is busy). While a user command runs (its
  // question is open) the after-song step waits: the next tick after it runs the step.
  void TimerTimer();
  bool timerEnabled() const { return timerEnabled_; }
  // How long the window's timer may wait before the next tick while a song plays: until
  // the bar's next percent (the skip point is one of them), at
  // least 50 ms and at most a second. The 50 ms tick stays while the song opens, in its last
  // second (its stream may end before the length said), for CD tracks, and whenever the
  // last tick could not read the song's times.
  // `bySecond`: also by the next whole second of the time played (the display link shows it).
  int nextTickMs(bool bySecond = false) const;
  static constexpr int kTickMs = 50;
  static constexpr int kLongestTickMs = 1000;
  // The after-song step runs (its question may be open); ticks meanwhile do nothing here.
  bool tickBusy() const { return s_.gate.Running(Entry::AfterSong); }
  // True when the last tick ran the after-song step (so more than the bar may have changed).
  bool tickRanAfterSong() const { return tickRanAfterSong_; }
  // The user moved the bar's thumb (the window reports the new value).
  void MoveBar(int value);
  // Shift held on the bar: the tick stops following the song, so the thumb can be moved;
  // Shift released: play goes on from the thumb's place.
  void BarKeyDown(BarKey key);
  void BarKeyUp(BarKey key);
  // Moves the song in play to a point (ms, kept within the song) the way the bar's seek
  // does; a paused song stays paused there. Nothing happens while nothing plays.
  void SeekTo(std::int64_t ms);

  // The songs the after-song step would start next, in order, while nothing can come between
  // them (the disk names the player is given; empty: none): the player may let the stream
  // pass to them with no pause. Kept up to date at the end of every pass of the gate and
  // cleared at the start of every pass but a tick, so what a pass changes (an edit, a mode, a
  // question) always wins.
  const std::vector<std::string>& queuedNext() const { return queuedNext_; }
  static constexpr std::size_t kFollowingSongs = 2;

  // State of the unplayable-song detection.
  bool brokenSeen() const { return brokenSeen_; }
  int firstBrokenIndex() const { return firstBrokenIndex_; }

 private:
  // Tests stand in for the steps of other parts here.
  friend struct PlaybackTestAccess;

  // False when nothing was opened.
  bool OpenSong(const std::string& path, std::int64_t start);
  void AfterSongOnce();
  // The seek of the bar and of SeekTo: the song in play restarts at a point, its flags kept.
  void RestartAt(std::int64_t start);
  void ApplyPlayMethod(int method);
  std::vector<std::string> NextInStream() const;
  void QueueNext(std::vector<std::string> files);
  void Step(int delta);

  Session& s_;
  PlaybackSteps steps_;
  PlayState play_;
  int bar_ = 0;
  bool timerEnabled_ = true;
  bool tickRanAfterSong_ = false;
  bool brokenSeen_ = false;
  int firstBrokenIndex_ = -1;
  std::int64_t startedAt_ = 0;  // where the song in play was started (ms)
  // What the last tick read of the song in play (`tickPos_` < 0: nothing).
  std::int64_t tickPos_ = -1, tickLen_ = 0;
  bool tickCd_ = false;
  // The bar still shows the song before the last start until a tick reads the new one.
  bool barStale_ = false;
  std::vector<std::string> queuedNext_;
  // A chain of unplayable songs runs as a loop, not as nested calls, so a long cassette of
  // missing files cannot exhaust the stack.
  int afterSongDepth_ = 0;
  bool afterSongAgain_ = false;
};

}  // namespace tovela
