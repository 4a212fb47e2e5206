#pragma once
// Playback: the player engine routines, play sequencing, polling and the window state refresh.
#include <cstdint>
#include <string>

namespace tovela {

class Jukebox;

class Playback {
 public:
  explicit Playback(Jukebox& jb) : jb_(jb) {}

  // Starts the song at index (-1 means 0) from a start position; true when it started.
  bool Play(int index, std::int64_t start);
  // Stops and closes the player when a song is in play.
  void Stop();
  void StartPlayState();
  void ResetPlayState();
  // Play, then enter the playing state or run the unplayable-song handling.
  void StartAndFollow(int index, std::int64_t start);
  void BrokenFileChecking();
  // The 50 ms tick.
  void TimerTimer();
  // Brings the status text, menus and lists up to date; ends nearly every command.
  void RefreshWindowState();

 private:
  Jukebox& jb_;
};

}  // namespace tovela
