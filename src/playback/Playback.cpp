#include "playback/Playback.h"

#include "cassette/Jukebox.h"

namespace tovela {

// Initial forms of the routines; the playback work replaces them.
bool Playback::Play(int, std::int64_t) { return false; }
void Playback::Stop() {}
void Playback::StartPlayState() {}
void Playback::ResetPlayState() {
  jb_.play.playing = jb_.play.paused = false;
  jb_.cassette.currentIndex = -1;
  jb_.position = 0;
  jb_.window.appTitle = "TOVELA";
}
void Playback::StartAndFollow(int index, std::int64_t start) {
  if (Play(index, start)) StartPlayState(); else BrokenFileChecking();
}
void Playback::BrokenFileChecking() {}
void Playback::TimerTimer() {}
void Playback::RefreshWindowState() { jb_.SyncSelection(); }

}  // namespace tovela
