// SPDX-License-Identifier: MIT
// tovela-play FILE [--null] [--start MS] [--seconds S] [--trace] [--stall-report [--seek MS]]
//                  [--slow-read MS]
// Plays one file through the jukebox's engine, polling as the jukebox does (every 50 ms).
// For trying the engine by hand and for the playback benchmarks.
//
// --trace prints the engine's moments of play ("first audio buffer", "end of stream") with
// the milliseconds since open() was called.
//
// --stall-report measures how long the calling thread is held by the engine: a 5 ms timer
// runs on it while the song is opened, started, sought (to --seek MS, default the middle)
// and closed, polling every 50 ms as the window's tick does, and the longest delay of the
// timer is printed with the time spent in each call. --slow-read holds back every read of
// the file (a slow disk).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/media/GstMediaPlayer.h"

namespace {

using namespace tovela;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point t) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

int report(media::GstMediaPlayer& player) {
  std::fprintf(stderr, "tovela-play: %s (%s)\n", player.lastErrorText().c_str(),
               std::string(PlayerErrorName(player.lastError())).c_str());
  return 1;
}

// The window thread's view: a 5 ms timer that also runs the 50 ms tick. `step` is called
// on every tick with the time since the start; it returns false when the run is over.
template <typename Step>
double runTimer(media::GstMediaPlayer& player, Step step) {
  const auto start = SteadyClock::now();
  auto due = start;
  double worst = 0;
  int ticks = 0;
  for (;;) {
    std::this_thread::sleep_until(due);
    // How late this tick fires: the time the last one spent in the engine counts here.
    const auto now = SteadyClock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(now - due).count());
    if (++ticks % 10 == 0) {
      player.poll();
      std::int64_t v;
      player.position(v);
      player.length(v);
    }
    if (!step(msSince(start))) {
      worst = std::max(worst, msSince(now));  // the last step (the close) as well
      break;
    }
    // Like a window system's timer: the next tick is due an interval after this one fired.
    due = now + std::chrono::milliseconds(5);
  }
  return worst;
}

int stallReport(media::GstMediaPlayer& player, const std::string& file, long long start,
                long long seekAt, double seconds) {
  double openMs = 0, playMs = 0, seekMs = 0, closeMs = 0, readyMs = -1, landedMs = -1;
  double seekTime = -1;
  long long target = seekAt;
  bool opened = false, done = false;
  enum { Opening, Seeking, Running } phase = Opening;
  const double worst = runTimer(player, [&](double now) {
    if (!opened) {
      if (done) return false;
      done = true;
      auto t = SteadyClock::now();
      opened = player.open(file, SourceKind::File);
      openMs = msSince(t);
      if (!opened) return false;
      if (start >= 0) player.setStartPosition(start);
      t = SteadyClock::now();
      player.play();
      playMs = msSince(t);
      return true;
    }
    const PlayerMode mode = player.mode();
    if (mode == PlayerMode::Failed) return false;
    if (readyMs < 0 && mode != PlayerMode::Opening) readyMs = now;
    std::int64_t pos = 0, len = 0;
    if (phase == Opening && mode == PlayerMode::Playing && player.position(pos) && pos > 100) {
      if (target < 0) target = player.length(len) ? len / 2 : 1000;
      player.setStartPosition(target);
      auto t = SteadyClock::now();
      player.play();
      seekMs = msSince(t);
      seekTime = now;
      phase = Seeking;
    } else if (phase == Seeking && player.position(pos) && pos > target) {
      landedMs = now - seekTime;
      phase = Running;
    }
    if (now > 15000 || (phase == Running && now - seekTime > seconds * 1000)) {
      auto t = SteadyClock::now();
      player.close();
      closeMs = msSince(t);
      return false;
    }
    return true;
  });
  std::printf(
      "stall_max_ms=%.2f open_ms=%.2f play_ms=%.2f seek_ms=%.2f close_ms=%.2f ready_ms=%.1f "
      "seek_landed_ms=%.1f opened=%d\n",
      worst, openMs, playMs, seekMs, closeMs, readyMs, landedMs, opened ? 1 : 0);
  if (!opened || player.mode() == PlayerMode::Failed) return report(player);
  return landedMs >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  media::GstMediaPlayerOptions options;
  options.commonFeaturesFirst = true;  // as the jukebox starts its engine
  long long start = -1, seekAt = -1;
  double seconds = -1;
  int slowRead = 0;
  bool stall = false, trace = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--null"))
      options.sinks = media::Sinks::Null;
    else if (!std::strcmp(argv[i], "--start") && i + 1 < argc)
      start = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace"))
      trace = true;
    else if (!std::strcmp(argv[i], "--stall-report"))
      stall = true;
    else if (!std::strcmp(argv[i], "--seek") && i + 1 < argc)
      seekAt = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--slow-read") && i + 1 < argc)
      slowRead = std::atoi(argv[++i]);
    else if (file.empty())
      file = argv[i];
    else
      file.clear(), i = argc;
  }
  if (file.empty()) {
    std::fprintf(stderr,
                 "usage: tovela-play FILE [--null] [--start MS] [--seconds S] [--stall-report "
                 "[--seek MS]] [--slow-read MS] [--trace]\n");
    return 2;
  }
  media::GstMediaPlayer player(options);
  if (slowRead > 0)
    player.setReadFaults([slowRead](const std::string&, std::uint64_t) {
      return media::ReadFault{slowRead, false};
    });
  const auto opened = SteadyClock::now();
  if (trace)
    player.setTrace([opened](std::string_view text) {
      std::printf("%.1f ms: %.*s\n", msSince(opened), int(text.size()), text.data());
      std::fflush(stdout);
    });
  if (stall) return stallReport(player, file, start, seekAt, seconds >= 0 ? seconds : 1.0);

  if (!player.open(file, SourceKind::File)) return report(player);
  if (start >= 0) player.setStartPosition(start);
  // Started at once, as the jukebox does: the song plays as soon as it is ready.
  if (!player.play()) return report(player);
  while (player.mode() == PlayerMode::Opening) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.poll();
  }
  if (player.mode() == PlayerMode::Failed) return report(player);
  std::int64_t length = 0;
  player.length(length);
  std::printf("%s: %lld ms%s%s\n", file.c_str(), static_cast<long long>(length),
              player.isMidi() ? ", MIDI" : "", player.hasVideo() ? ", video" : "");
  auto begin = SteadyClock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    player.poll();
    if (player.mode() != PlayerMode::Playing || (seconds >= 0 && msSince(begin) >= seconds * 1000))
      break;
  }
  std::int64_t at = 0;
  player.position(at);
  std::printf("stopped at %lld ms%s\n", static_cast<long long>(at),
              player.mode() == PlayerMode::Ended ? " (end)" : "");
  if (player.lastError() != PlayerError::None) return report(player);
  return 0;
}
