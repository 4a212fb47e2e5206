// SPDX-License-Identifier: MIT
// The jukebox itself, started with a cassette of songs the test writes, plays them one after
// another at real-time pace and comes round to the first again; SIGTERM closes it the
// ordinary way, and the exit record lets the next start resume the song where it stopped.
// The program's diagnostic trace (TOVELA_TRACE) tells what it played and when.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "CassetteWriter.h"
#include "Display.h"
#include "Fakes.h"
#include "ProgramFixture.h"
#include "SongWriters.h"
#include "Wait.h"
#include "model/Cassette.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/midi/Sequencer.h"

namespace tovela::fakes {
namespace {

// One line of the program's trace: "[tovela-trace SECONDS] TEXT".
struct TraceLine {
  double at = 0;
  std::string text;
};

std::vector<TraceLine> readTrace(const std::string& file) {
  std::vector<TraceLine> out;
  std::ifstream in(file);
  std::string line;
  const std::string head = "[tovela-trace ";
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) != 0) continue;
    auto close = line.find("] ");
    if (close == std::string::npos) continue;
    out.push_back({std::atof(line.c_str() + head.size()), line.substr(close + 2)});
  }
  return out;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

struct Playthrough : ProgramFixture {
  std::unique_ptr<VirtualDisplay> display;

  std::string traceFile(int run) const { return dir.file("trace" + std::to_string(run) + ".txt"); }

  void SetUp() override {
    ProgramFixture::SetUp();
    if (!OnPath("Xvfb").empty()) {
      display = std::make_unique<VirtualDisplay>();
      ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    }
  }

  // On the display when there is one; the trace goes to traceFile(run).
  std::unique_ptr<Child> start(const std::vector<std::string>& args, int run) {
    std::map<std::string, std::string> env{{"TOVELA_TRACE", "1"}};
    if (display) {
      env["DISPLAY"] = display->name();
      env["QT_QPA_PLATFORM"] = "xcb";
    } else {
      env["DISPLAY"] = "";
    }
    return startTovela(args, env, Sink::Discarded(), Sink::ToFile(traceFile(run)));
  }

  // Waits until the trace satisfies `done`; false when the deadline or the program ended first.
  bool waitFor(Child& app, int run, const std::function<bool(const std::vector<TraceLine>&)>& done,
               std::chrono::seconds deadline) {
    auto met = [&] { return done(readTrace(traceFile(run))); };
    return WaitUntil([&] { return met() || !app.running(); }, deadline) && met();
  }

  std::string cassette(const std::vector<std::string>& songs,
                       const std::vector<std::string>& titles) {
    const std::string file = dir.file("テープ.cas");
    WriteCassette(file, CassetteLines(songs, titles));
    return file;
  }
};

// "playing N from P ms: PATH" lines, in order.
std::vector<std::pair<int, std::string>> playedSongs(const std::vector<TraceLine>& trace) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& l : trace) {
    if (!startsWith(l.text, "playing ")) continue;
    auto colon = l.text.find(": ");
    out.emplace_back(std::atoi(l.text.c_str() + 8), l.text.substr(colon + 2));
  }
  return out;
}

std::optional<double> timeOf(const std::vector<TraceLine>& trace, const std::string& text,
                             int nth = 0) {
  for (const auto& l : trace)
    if (l.text == text && nth-- == 0) return l.at;
  return std::nullopt;
}

TEST_F(Playthrough, CassetteOfRealSongsPlaysThroughAndComesRoundToTheFirst) {
  const bool midi = !midi::findSoundFont().empty();
  struct S {
    std::string name;
    int ms;
  };
  std::vector<S> songs{
      {"一曲目.wav", 700}, {midi ? "二曲目.mid" : "二曲目.wav", 800}, {"three.wav", 600}};
  std::vector<std::string> files, titles;
  for (const auto& s : songs) {
    files.push_back(
        dir.write("songs/" + s.name, s.name.ends_with(".mid") ? MidiChord(s.ms) : WavTone(s.ms)));
    titles.push_back(PathPart(s.name, PathPartKind::Name));
  }
  const std::string cas = cassette(files, titles);

  auto app = start({cas}, 1);
  ASSERT_TRUE(app->started());
  // Round the cassette once and into the first song again.
  ASSERT_TRUE(waitFor(
      *app, 1, [](const auto& t) { return playedSongs(t).size() >= 4; }, 30s))
      << "the program ended or stalled before coming round again";
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(15s), 0);

  auto trace = readTrace(traceFile(1));
  auto played = playedSongs(trace);
  ASSERT_GE(played.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(played[i].first, int(i % 3) + 1);
    EXPECT_EQ(played[i].second, files[i % 3]);
  }
  // Each song of the round sounded for its own length: real-time pace, not cut short, no
  // fast-forward through a missing output.
  // A song ends at its end of stream, or where the jukebox took its position at the length as
  // its end and started the next one before that message came.
  const auto starts = [&] {
    std::vector<double> at;
    for (const auto& l : trace)
      if (startsWith(l.text, "playing ")) at.push_back(l.at);
    return at;
  }();
  for (std::size_t i = 0; i < 3; ++i) {
    auto first = timeOf(trace, "first audio buffer: " + files[i]);
    auto end = timeOf(trace, "end of stream: " + files[i]);
    if (!end || *end > starts[i + 1]) end = starts[i + 1];
    ASSERT_TRUE(first) << files[i] << " has no first audio buffer";
    const double heard = *end - *first, expected = songs[i].ms / 1000.0;
    EXPECT_GT(heard, expected * 0.9) << files[i];
    EXPECT_LT(heard, expected + 1.0) << files[i];
  }
  // Closing saved the exit record: the cassette comes back and plays on at the next start.
  IniFile rec = ini();
  EXPECT_TRUE(rec.readBool("CASSET", "Return", false));
  EXPECT_EQ(rec.readString("CASSET", "FileName", ""), cas);
  EXPECT_TRUE(rec.readBool("CASSET", "Play", false));
  auto saved = fs::readTextLines(cas);
  ASSERT_TRUE(saved);
  ASSERT_GE(saved->size(), 4u);
  EXPECT_EQ(std::vector<std::string>(saved->begin(), saved->begin() + 3), files);
  const int index = std::atoi((*saved)[3].c_str());
  EXPECT_GE(index, 0);
  EXPECT_LT(index, 3);
  EXPECT_TRUE(startsWith(trace.back().text, "process end"));
}

// A later copy hands over a folder of many songs while a cassette of short songs plays: the
// walk and its title reads run off the window thread, so songs go on ending and starting
// while it is out, and its songs land behind the cassette in the walk's order.
TEST_F(Playthrough, SongsGoOnWhileAHandedOverFolderIsWalked) {
  std::vector<std::string> files, titles;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.write("songs/s" + std::to_string(i) + ".wav", WavTone(250)));
    titles.push_back("s" + std::to_string(i));
  }
  const std::string cas = cassette(files, titles);
  // Enough songs that the walk and their title reads (each file's tags are read) outlast a
  // song many times over.
  constexpr int kFiles = 20000;
  const std::string tiny = WavSilence(10);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/d%02d/%05d.wav", i / 500, i);
    dir.write(name, tiny);
  }

  auto app = start({cas}, 1);
  ASSERT_TRUE(app->started());
  ASSERT_TRUE(waitFor(
      *app, 1, [](const auto& t) { return !playedSongs(t).empty(); }, 30s));
  auto later = startTovela({dir.file("many")});
  ASSERT_EQ(later->wait(30s), 0);
  ASSERT_TRUE(waitFor(
      *app, 1, [](const auto& t) { return timeOf(t, "long work lands").has_value(); }, 90s))
      << "the walk's songs did not land";

  const auto trace = readTrace(traceFile(1));
  const auto out = timeOf(trace, "long work out"), lands = timeOf(trace, "long work lands");
  ASSERT_TRUE(out && lands);
  int startedDuring = 0;
  for (const auto& l : trace)
    startedDuring += startsWith(l.text, "playing ") && l.at > *out && l.at < *lands;
  EXPECT_GE(startedDuring, 1) << "no song started while the walk was out, " << *out << " to "
                              << *lands;

  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(15s), 0);
  // The changed cassette, where the unattended end kept it.
  auto saved = fs::readTextLines(ini().readString("CASSET", "FileName", cas));
  ASSERT_TRUE(saved);
  ASSERT_GE(saved->size(), std::size_t{4 + kFiles});
  EXPECT_EQ(std::vector<std::string>(saved->begin(), saved->begin() + 4), files);
  EXPECT_EQ((*saved)[4], dir.file("many/d00/00000.wav"));
  EXPECT_EQ((*saved)[3 + kFiles], dir.file("many/d39/19999.wav"));
}

// WAV songs in tape order follow one another in one stream: the sink's timeline shows no
// silence at any passage, round the cassette too, and each song is still played (and
// traced) as the song in play.
TEST_F(Playthrough, WavSongsInTapeOrderFollowWithoutAGap) {
  // Long enough that the step after each end has run before the next song is due: a pass
  // withdraws the songs queued ahead while it runs (a question may come), and on a loaded
  // machine a pass can outlast a half-second song.
  std::vector<std::string> files{dir.write("songs/a.wav", WavTone(1600)),
                                 dir.write("songs/b.wav", WavTone(1800)),
                                 dir.write("songs/c.wav", WavTone(1500))};
  const std::string cas = cassette(files, {"a", "b", "c"});
  auto app = start({cas}, 1);
  ASSERT_TRUE(app->started());
  const auto passages = [](const std::vector<TraceLine>& t) {
    std::vector<std::string> out;
    for (const auto& l : t)
      if (startsWith(l.text, "stream passed on, gap ")) out.push_back(l.text);
    return out;
  };
  ASSERT_TRUE(waitFor(
      *app, 1, [&](const auto& t) { return passages(t).size() >= 3 && playedSongs(t).size() >= 4; },
      30s))
      << "the songs did not follow in one stream";
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(15s), 0);

  const auto trace = readTrace(traceFile(1));
  const auto passed = passages(trace);
  for (std::size_t i = 0; i < 3; ++i) {
    const double gapMs = std::atof(passed[i].c_str() + std::strlen("stream passed on, gap "));
    EXPECT_LT(std::abs(gapMs), 0.05) << passed[i];
    EXPECT_TRUE(passed[i].ends_with(files[(i + 1) % 3])) << passed[i];
  }
  const auto played = playedSongs(trace);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(played[i].first, int(i % 3) + 1);
}

TEST_F(Playthrough, NextStartResumesTheSongWhereTheLastRunStopped) {
  std::vector<std::string> files{dir.write("songs/a.wav", WavTone(500)),
                                 dir.write("songs/b.wav", WavTone(6000))};
  const std::string cas = cassette(files, {"a", "b"});

  auto first = start({cas}, 1);
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(waitFor(
      *first, 1, [](const auto& t) { return playedSongs(t).size() >= 2; }, 20s));
  std::this_thread::sleep_for(1500ms);
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(15s), 0);
  auto stoppedAt = playedSongs(readTrace(traceFile(1)));
  ASSERT_EQ(stoppedAt.back().first, 2);

  // No names: the last cassette is restored and plays on from its place in the second song.
  auto second = start({}, 2);
  ASSERT_TRUE(second->started());
  ASSERT_TRUE(waitFor(
      *second, 2, [](const auto& t) { return !playedSongs(t).empty(); }, 20s));
  second->signal(SIGTERM);
  ASSERT_EQ(second->wait(15s), 0);
  auto trace = readTrace(traceFile(2));
  auto resumed = std::find_if(trace.begin(), trace.end(),
                              [](const auto& l) { return startsWith(l.text, "playing "); });
  ASSERT_NE(resumed, trace.end());
  ASSERT_TRUE(startsWith(resumed->text, "playing 2 from ")) << resumed->text;
  const long from = std::atol(resumed->text.c_str() + std::strlen("playing 2 from "));
  // Stopped about 1.5 s into the song (the tick and the start add a little).
  EXPECT_GT(from, 1000);
  EXPECT_LT(from, 3500);
}

}  // namespace
}  // namespace tovela::fakes
