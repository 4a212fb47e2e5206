// SPDX-License-Identifier: MIT
// The real program: the hand-off to a running copy, many copies started at once, and a
// process killed after an auto-save. Each case has its own deadlines; a copy still running
// at the end of a case is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "CassetteWriter.h"
#include "JukeboxFixture.h"
#include "ProgramFixture.h"
#include "RcpBuilder.h"
#include "SongWriters.h"
#include "Wait.h"
#include "cassette/CassetteCommands.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace tovela::fakes {
namespace {

using Clock = std::chrono::steady_clock;

struct Program : ProgramFixture {
  void SetUp() override {
    ProgramFixture::SetUp();
    fs::makeDirs(dir.file("m"));
  }
  // Half a second of silence.
  std::string song(const std::string& name) { return dir.write("m/" + name, WavSilence(500)); }
  // A cassette of the songs, each titled by its file name.
  std::string cassette(const std::string& name, const std::vector<std::string>& songs) {
    std::vector<std::string> titles;
    for (auto& s : songs) titles.push_back(PathPart(s, PathPartKind::Name));
    WriteCassette(dir.file(name), CassetteLines(songs, titles));
    return dir.file(name);
  }
  std::vector<std::string> songsOf(const std::string& cas) {
    auto lines = fs::readTextLines(cas);
    std::vector<std::string> out;
    if (lines)
      for (auto& l : *lines) {
        if (l.empty() || l[0] != '/') break;
        out.push_back(l);
      }
    return out;
  }
  void settings(const std::function<void(IniFile&)>& edit) {
    IniFile::update(paths().iniFile, edit);
  }
  // An orderly run of cassette `a`, then a run killed after its auto-save: the next start
  // finds a recovery copy.
  void killedAfterAnAutoSave(const std::string& a) {
    settings([](IniFile& i) {
      i.writeBool("SETUP", "TimeAutoSave", true);
      i.writeInt("SETUP", "Interval", 1);
    });
    {
      // An orderly run leaves the exit record that the next start restores from.
      auto run = startReady({a});
      run->signal(SIGTERM);
      ASSERT_EQ(run->wait(10s), 0);
    }
    ASSERT_EQ(ini().readString("CASSET", "FileName", ""), a);
    // An auto-save within a second instead of the setting's minute.
    auto run = startTovela({}, {{"TOVELA_AUTOSAVE_MS", "500"}});
    auto end = Clock::now() + 20s;
    while (!ini().readBool("CASSET", "AutoSaveTimer", false) && Clock::now() < end &&
           run->running())
      std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(ini().readBool("CASSET", "AutoSaveTimer", false));
    ASSERT_TRUE(fs::exists(paths().bakFile));
    run->signal(SIGKILL);
    run->wait(5s);
  }
};

TEST_F(Program, LaterStartHandsItsCassetteToTheRunningCopy) {
  std::string a = cassette("テープ a.cas", {song("一.wav"), song("two.wav")});
  auto first = startReady({});
  ASSERT_TRUE(first->running());

  auto second = startTovela({a});
  ASSERT_EQ(second->wait(30s), 0);
  // The flag comes down when the running copy takes the batch. How fast (goal 100 ms) is
  // measured by bench/app; here only that it happens.
  EXPECT_TRUE(WaitUntil([&] { return !ini().readBool("SHELL", "ShellEx", false); }, 30s, {}, 1ms))
      << "the running copy did not take the names";

  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(10s), 0);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), a);
  EXPECT_TRUE(ini().readBool("CASSET", "Return", false));
  EXPECT_EQ(ini().readString("SETUP", "History1", ""), a);
}

// A copy with nothing to play rests its timer; a later start's cassette still reaches it and
// plays, noticed through the settings file the later start raises its flag in.
TEST_F(Program, ALaterStartReachesARestingCopy) {
  std::string a = cassette("a.cas", {song("一.wav"), song("two.wav")});
  auto first = startTovela({}, {{"TOVELA_TRACE", "1"}}, Sink::Captured(), Sink::Captured());
  ASSERT_TRUE(first->started());
  auto end = Clock::now() + 30s;
  std::string line;
  bool resting = false;
  while (!resting && Clock::now() < end && first->readLine(line, 30s))
    resting = line.find("tick rests") != std::string::npos;
  ASSERT_TRUE(resting) << first->output();
  // Longer than any tick: a copy that polled would have looked meanwhile, this one sleeps.
  std::this_thread::sleep_for(300ms);

  auto second = startTovela({a});
  ASSERT_EQ(second->wait(5s), 0);
  bool playing = false;
  while (!playing && Clock::now() < end && first->readLine(line, 10s))
    playing = line.find("playing 1 from 0 ms: " + dir.file("m/一.wav")) != std::string::npos;
  EXPECT_TRUE(playing) << first->output();
  EXPECT_FALSE(ini().readBool("SHELL", "ShellEx", true));

  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(10s), 0);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), a);
}

TEST_F(Program, TwentyStartsAtOnceLoseNoBatchAndNoName) {
  settings([](IniFile& i) { i.writeBool("SETUP", "AutoSave", true); });
  std::string a = cassette("a.cas", {song("first.wav")});
  auto first = startReady({a});
  ASSERT_TRUE(first->running());

  std::vector<std::vector<std::string>> batches;
  for (int i = 0; i < 20; ++i)
    batches.push_back(
        {song("b" + std::to_string(i) + "-1.wav"), song("b" + std::to_string(i) + "-2.wav")});
  std::vector<std::unique_ptr<Child>> copies;
  for (auto& b : batches) copies.push_back(startTovela(b));
  for (auto& c : copies) EXPECT_EQ(c->wait(20s), 0);
  auto end = Clock::now() + 5s;
  while (ini().readBool("SHELL", "ShellEx", false) && Clock::now() < end)
    std::this_thread::sleep_for(5ms);

  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(20s), 0);
  auto saved = songsOf(a);
  ASSERT_EQ(saved.size(), 41u);
  EXPECT_EQ(saved[0], dir.file("m/first.wav"));
  std::set<std::string> unique(saved.begin(), saved.end());
  EXPECT_EQ(unique.size(), 41u);
  // Each start's names stay together, in their order.
  for (auto& b : batches) {
    auto at = std::find(saved.begin(), saved.end(), b[0]);
    ASSERT_NE(at, saved.end());
    ASSERT_NE(at + 1, saved.end());
    EXPECT_EQ(*(at + 1), b[1]);
  }
}

TEST_F(Program, KilledAfterAnAutoSaveOffersTheRecoveryCopyNextTime) {
  std::string a = cassette("a.cas", {song("x.wav"), song("y.wav")});
  killedAfterAnAutoSave(a);
  if (HasFatalFailure()) return;
  // The cassette file changes after the copy was taken, so the two are told apart.
  cassette("a.cas", {dir.file("m/x.wav")});

  for (Answer answer : {Answer::No, Answer::Yes}) {
    FakePrompts prompts;
    prompts.answers = {answer};
    FakeMediaPlayer player;
    FakeShell shell;
    FakeClock clock;
    FakeRandom random;
    Jukebox next(paths(), Platform{prompts, player, shell, clock, random});
    next.files().Startup({}, false);
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages[0].title, "TOVELA ﾊﾞｯｸｱｯﾌﾟ");
    EXPECT_EQ(next.cassette().fileName(), a);
    EXPECT_EQ(next.cassette().count(), answer == Answer::Yes ? 2 : 1);
  }
}

// The real program asks about the recovery copy at start-up, before its window is built;
// nobody answers, and an end asked for meanwhile answers it and closes the run in order.
TEST_F(Program, AnEndDuringTheStartUpQuestionAnswersItAndClosesInOrder) {
  std::string a = cassette("a.cas", {song("x.wav"), song("y.wav")});
  killedAfterAnAutoSave(a);
  if (HasFatalFailure()) return;
  auto run = startTovela({}, {{"TOVELA_TRACE", "1"}}, Sink::Captured(), Sink::Captured());
  std::string line;
  bool inStartup = false;
  while (!inStartup && run->readLine(line, 20s))
    inStartup = line.find("Startupに入りました") != std::string::npos;
  ASSERT_TRUE(inStartup) << run->output();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(run->running());
  // Still in the question.
  EXPECT_EQ(run->output().find("Startupから出ました"), std::string::npos) << run->output();
  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(10s), 0) << run->output();
  EXPECT_NE(run->output().find("window shown"), std::string::npos) << run->output();
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), a);
}

// The program's own wiring reads a Recomposer song's title through the converter, as the
// core's tests do: a song handed over at start carries its converted title into the
// cassette the program keeps at exit.
TEST_F(Program, AHandedOverRecomposerSongGetsItsConvertedTitle) {
  tovela::testing::RcpBuilder b(recomposer::Layout::V2);
  b.title = *text::toCp932("レコンポーザの曲");
  b.track(0).events = {b.note(60, 48, 40)};
  const std::string rcp = dir.file("m/tune.rcp");
  ASSERT_TRUE(fs::writeFileAtomic(rcp, b.build()));
  auto run = startReady({rcp});
  ASSERT_TRUE(run->running());
  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(10s), 0);
  const auto kept = fs::readTextLines(paths().handoffFile);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 7u);
  EXPECT_EQ((*kept)[0], rcp);
  EXPECT_EQ((*kept)[4], "レコンポーザの曲");
}

// A start on a machine without a sound server plays into the null output and says nothing
// about it: no output that a desktop does not use is tried (their libraries print errors).
TEST_F(Program, AStartWithoutASoundServerPrintsNothingFromTheAudioOutput) {
  const std::string cas = cassette("quiet.cas", {song("a.wav")});
  auto run = startTovela({cas}, {{"TOVELA_TRACE", "1"}, {"PULSE_SERVER", "unix:/nonexistent"}},
                         Sink::Discarded(), Sink::Captured());
  bool played = false;
  std::string line, noise;
  const auto end = Clock::now() + 20s;
  while (!played && Clock::now() < end) {
    if (!run->readLine(line, 1s)) {
      if (!run->running()) break;
      continue;
    }
    if (line.find("first audio buffer") != std::string::npos) played = true;
    if (line.find("[tovela-trace") == std::string::npos) noise += line + "\n";
  }
  ASSERT_TRUE(played) << "the song never played";
  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(10s), 0);
  while (run->readLine(line, 100ms))
    if (line.find("[tovela-trace") == std::string::npos) noise += line + "\n";
  std::string lower = noise;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* word : {"al lib", "alsa", "pulse", "openal", "jack", "audio"})
    EXPECT_EQ(lower.find(word), std::string::npos) << word << " in:\n" << noise;
}

}  // namespace
}  // namespace tovela::fakes
