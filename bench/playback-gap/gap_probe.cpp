// SPDX-License-Identifier: MIT
// Measures the silence between the end of one song and the start of the next while the
// jukebox core plays a cassette through the real media engine on null sinks.
//
// A probe wraps the engine: every millisecond it collects the engine's messages and reads
// the position, noting when each song's stream ends (end of stream, or position at its
// length) and when the next song's position first moves. The core itself runs on its
// ordinary 50 ms tick, so the gap includes the tick's latency and the next song's open.
//
//   gap_probe [--songs N] [--ms LENGTH] [--type wav|mid] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/SongWriters.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/media/GstMediaPlayer.h"
#include "playback/Playback.h"

namespace {

using namespace tovela;
using SteadyClock = std::chrono::steady_clock;

double nowMs() {
  return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

// Forwards everything to the engine.
class Relay : public MediaPlayer {
 public:
  explicit Relay(MediaPlayer& inner) : in_(inner) {}
  bool open(const std::string& f, SourceKind k) override { return in_.open(f, k); }
  void setStartPosition(std::int64_t p) override { in_.setStartPosition(p); }
  bool play() override { return in_.play(); }
  bool pause() override { return in_.pause(); }
  bool stop() override { return in_.stop(); }
  void close() override { in_.close(); }
  bool position(std::int64_t& out) override { return in_.position(out); }
  bool length(std::int64_t& out) override { return in_.length(out); }
  int currentTrack() const override { return in_.currentTrack(); }
  PlayerMode mode() const override { return in_.mode(); }
  PlayerError lastError() const override { return in_.lastError(); }
  std::string lastErrorText() const override { return in_.lastErrorText(); }
  std::string fileName() const override { return in_.fileName(); }
  void poll() override { in_.poll(); }

 private:
  MediaPlayer& in_;
};

struct Prompts0 : Prompts {
  Answer message(const std::string& text, const std::string&, MsgIcon, MsgButtons) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return Answer::Cancel;
  }
  std::vector<std::string> openFiles(const FileDialogRequest&) override { return {}; }
  std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
  std::optional<std::string> browseFolder(const std::string&, const std::string&) override {
    return {};
  }
};
struct Shell0 : Shell {
  ShellResult openFolder(const std::string&) override { return ShellResult::Ok; }
  ShellResult openFile(const std::string&) override { return ShellResult::Ok; }
  bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
};
struct Random0 : Random {
  std::uint32_t n = 0;
  void seed(std::uint32_t) override {}
  std::uint32_t next() override { return n++; }
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

}  // namespace

int main(int argc, char** argv) {
  int songs = 11, ms = 600;
  std::string type = "wav", folder = "/tmp/tovela-gap-probe";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--songs"))
      songs = std::max(2, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--ms"))
      ms = std::max(200, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--type"))
      type = argv[i + 1];
    else if (!std::strcmp(argv[i], "--dir"))
      folder = argv[i + 1];
  }
  fs::makeDirs(folder + "/data");
  fs::makeDirs(folder + "/prog");

  media::GstMediaPlayer engine{media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000}};
  Relay relay(engine);
  Prompts0 prompts;
  Shell0 shell;
  SystemClock clock;
  Random0 random;
  Jukebox jb(AppPaths::under(folder + "/prog", folder + "/data"),
             Platform{prompts, relay, shell, clock, random});
  Playback& pb = jb.playback();

  const std::string body =
      type == "mid" ? fakes::MidiTune(std::max(1, ms / 500)) : fakes::WavTone(ms);
  for (int i = 0; i < songs; ++i) {
    std::string f = folder + "/song" + std::to_string(i) + "." + type;
    fs::writeFileAtomic(f, body);
    jb.cassette().appendSong({f, "song " + std::to_string(i)});
  }

  // Per song start: when its stream ended and when the next one's position first moved.
  std::vector<double> gaps;
  int current = -1;
  double endedAt = -1;
  bool waitingStart = false;
  jb.PlayOrResume();
  if (!jb.play().playing) {
    std::fprintf(stderr, "could not start: %s\n", engine.lastErrorText().c_str());
    return 1;
  }
  current = jb.cassette().current();
  double nextTick = nowMs();
  const double limit = nowMs() + (songs + 2) * (ms + 1500.0);
  while (static_cast<int>(gaps.size()) < songs - 1 && nowMs() < limit) {
    const double t = nowMs();
    if (t >= nextTick) {
      pb.TimerTimer();
      nextTick += 50;
    }
    engine.poll();
    std::int64_t pos = 0, len = 0;
    const bool havePos = engine.position(pos), haveLen = engine.length(len);
    if (jb.cassette().current() != current) {
      current = jb.cassette().current();
      waitingStart = true;
    }
    if (!waitingStart && endedAt < 0 &&
        (engine.mode() == PlayerMode::Ended || (havePos && haveLen && len > 0 && pos >= len)))
      endedAt = t;
    if (waitingStart && havePos && pos > 0 && engine.mode() == PlayerMode::Playing) {
      if (endedAt >= 0) gaps.push_back(t - endedAt);
      endedAt = -1;
      waitingStart = false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  pb.Stop();
  if (gaps.empty()) {
    std::fprintf(stderr, "no song change seen\n");
    return 1;
  }
  std::printf(
      "type=%s songs=%d length_ms=%d transitions=%zu gap_median_ms=%.1f gap_p90_ms=%.1f "
      "gap_min_ms=%.1f gap_max_ms=%.1f\n",
      type.c_str(), songs, ms, gaps.size(), quantile(gaps, 0.5), quantile(gaps, 0.9),
      *std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()));
  return 0;
}
