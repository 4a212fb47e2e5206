// SPDX-License-Identifier: MIT
// Measures the silence between the end of one song and the start of the next while the
// jukebox core plays a cassette through the real media engine on null sinks.
//
// The engine's trace stamps the moment each song's stream ends at the audio sink and the
// moment the next song's first buffer reaches it; the gap is the time between the two. The
// core runs on its ordinary 50 ms tick, so a song opened after the end carries the tick's
// latency and the open; a song the stream passes to without a pause carries neither, and
// for it the engine also reports the silence on the sink's timeline (from the samples).
//
//   gap_probe [--songs N] [--ms LENGTH] [--type wav|mid] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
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
  void queueNext(const std::vector<std::string>& files) override { in_.queueNext(files); }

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

  // The engine's moments of play, stamped as they happen (on its threads).
  struct Event {
    double at;
    std::string text;
  };
  std::mutex eventsLock;
  std::vector<Event> events;
  engine.setTrace([&](std::string_view text) {
    const double at = nowMs();
    std::lock_guard<std::mutex> guard(eventsLock);
    events.push_back({at, std::string(text)});
  });
  const auto starts = [&] {
    std::lock_guard<std::mutex> guard(eventsLock);
    return std::count_if(events.begin(), events.end(),
                         [](const Event& e) { return e.text.rfind("first audio buffer", 0) == 0; });
  };

  jb.PlayOrResume();
  if (!jb.play().playing) {
    std::fprintf(stderr, "could not start: %s\n", engine.lastErrorText().c_str());
    return 1;
  }
  double nextTick = nowMs();
  const double limit = nowMs() + (songs + 2) * (ms + 1500.0);
  while (starts() < songs && nowMs() < limit) {
    if (nowMs() >= nextTick) {
      pb.TimerTimer();
      nextTick += 50;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  pb.Stop();

  std::vector<double> gaps, timeline;
  double endedAt = -1;
  {
    std::lock_guard<std::mutex> guard(eventsLock);
    for (const Event& e : events) {
      if (e.text.rfind("end of stream", 0) == 0) {
        endedAt = e.at;
      } else if (e.text.rfind("first audio buffer", 0) == 0 && endedAt >= 0) {
        gaps.push_back(e.at - endedAt);
        endedAt = -1;
      } else if (e.text.rfind("stream passed on, gap ", 0) == 0) {
        timeline.push_back(std::atof(e.text.c_str() + std::strlen("stream passed on, gap ")));
      }
    }
  }
  if (gaps.empty()) {
    std::fprintf(stderr, "no song change seen\n");
    return 1;
  }
  std::printf(
      "type=%s songs=%d length_ms=%d transitions=%zu gap_median_ms=%.1f gap_p90_ms=%.1f "
      "gap_min_ms=%.1f gap_max_ms=%.1f gapless=%zu",
      type.c_str(), songs, ms, gaps.size(), quantile(gaps, 0.5), quantile(gaps, 0.9),
      *std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()),
      timeline.size());
  if (!timeline.empty())
    std::printf(" timeline_gap_median_ms=%.3f timeline_gap_max_ms=%.3f", quantile(timeline, 0.5),
                *std::max_element(timeline.begin(), timeline.end()));
  std::printf("\n");
  return 0;
}
