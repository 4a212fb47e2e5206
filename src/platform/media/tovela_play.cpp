// tovela-play FILE [--null] [--start MS] [--seconds S]
// Plays one file through the jukebox's engine, polling as the jukebox does (every 50 ms).
// For trying the engine by hand and for the playback benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/media/GstMediaPlayer.h"

int main(int argc, char** argv) {
  using namespace tovela;
  std::string file;
  media::GstMediaPlayerOptions options;
  long long start = -1;
  double seconds = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--null"))
      options.sinks = media::Sinks::Null;
    else if (!std::strcmp(argv[i], "--start") && i + 1 < argc)
      start = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (file.empty())
      file = argv[i];
    else
      file.clear(), i = argc;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: tovela-play FILE [--null] [--start MS] [--seconds S]\n");
    return 2;
  }
  media::GstMediaPlayer player(options);
  if (!player.open(file, SourceKind::File)) {
    std::fprintf(stderr, "tovela-play: %s (%s)\n", player.lastErrorText().c_str(),
                 std::string(PlayerErrorName(player.lastError())).c_str());
    return 1;
  }
  while (player.mode() == PlayerMode::Opening) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.poll();
  }
  if (player.mode() == PlayerMode::Failed) {
    std::fprintf(stderr, "tovela-play: %s (%s)\n", player.lastErrorText().c_str(),
                 std::string(PlayerErrorName(player.lastError())).c_str());
    return 1;
  }
  std::int64_t length = 0;
  player.length(length);
  std::printf("%s: %lld ms%s%s\n", file.c_str(), static_cast<long long>(length),
              player.isMidi() ? ", MIDI" : "", player.hasVideo() ? ", video" : "");
  if (start >= 0) player.setStartPosition(start);
  if (!player.play()) {
    std::fprintf(stderr, "tovela-play: %s\n", player.lastErrorText().c_str());
    return 1;
  }
  auto begin = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    player.poll();
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (player.mode() != PlayerMode::Playing || (seconds >= 0 && elapsed >= seconds)) break;
  }
  std::int64_t at = 0;
  player.position(at);
  std::printf("stopped at %lld ms%s\n", static_cast<long long>(at),
              player.mode() == PlayerMode::Ended ? " (end)" : "");
  if (player.lastError() != PlayerError::None) {
    std::fprintf(stderr, "tovela-play: %s\n", player.lastErrorText().c_str());
    return 1;
  }
  return 0;
}
