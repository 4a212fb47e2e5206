// SPDX-License-Identifier: MIT
// The real program told to end (SIGTERM, as a logout or a service manager does) with a
// changed cassette, also while one of its questions is open: it ends at once, asks nothing,
// and the next start brings the cassette back. No session bus is reached.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "ProgramFixture.h"
#include "SongWriters.h"
#include "Wait.h"
#include "cassette/CassetteCommands.h"
#include "core/Jukebox.h"
#include "model/CassetteCodec.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

struct Sigterm : ProgramFixture {
  // No session bus is reached.
  const std::map<std::string, std::string> noBus{{"DBUS_SESSION_BUS_ADDRESS", ""},
                                                 {"XDG_RUNTIME_DIR", ""}};
  std::unique_ptr<Child> start(const std::vector<std::string>& names) {
    return startTovela(names, noBus);
  }
  std::string song(const std::string& name) { return dir.write("m/" + name, WavSilence(5000)); }
  // A later start hands its names over, and the running copy takes them from its tick.
  void handOver(const std::vector<std::string>& names) {
    auto later = start(names);
    ASSERT_EQ(later->wait(10s), 0);
    ASSERT_TRUE(WaitUntil([&] { return !ini().readBool("SHELL", "ShellEx", false); }, 10s));
  }
  std::vector<std::string> songsIn(const std::string& file) const {
    std::vector<std::string> out;
    if (auto lines = fs::readTextLines(file)) {
      DecodedCassette d = DecodeCassette(*lines);
      for (auto& s : d.songs) out.push_back(s.path);
    }
    return out;
  }
  // The next start without names, by the program's own restore.
  struct NextStart {
    FakePrompts prompts;
    FakeMediaPlayer player;
    FakeShell shell;
    FakeClock clock;
    FakeRandom random;
    Jukebox jb;
    explicit NextStart(const AppPaths& p) : jb(p, Platform{prompts, player, shell, clock, random}) {
      jb.files().SetTakesHandoffs(true);
      jb.files().Startup({}, false);
    }
  };
};

TEST_F(Sigterm, AChangedCassetteIsKeptAndTheNextStartBringsItBack) {
  auto run = startReady({}, noBus);
  ASSERT_TRUE(run->running());
  const std::string s = song("一曲目.wav");
  handOver({s});

  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(10s), 0);
  EXPECT_EQ(songsIn(paths().handoffFile), std::vector<std::string>{s});
  EXPECT_TRUE(ini().readBool("CASSET", "Return", false));
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), paths().handoffFile);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
  EXPECT_FALSE(ini().readBool("CASSET", "AutoSaveTimer", true));  // an orderly end
  EXPECT_FALSE(fs::exists(paths().undoFile));

  NextStart next(paths());
  EXPECT_TRUE(next.prompts.messages.empty());
  ASSERT_EQ(next.jb.cassette().count(), 1);
  EXPECT_EQ(next.jb.cassette().song(0).path, s);
  EXPECT_EQ(next.jb.cassette().fileName(), kNewCassetteName);
  EXPECT_TRUE(next.jb.cassette().modified());
  EXPECT_TRUE(next.jb.play().playing);
}

// An end asked for while the program is still starting (before its window and its event
// loop exist) waits for them, then closes the run in order: never a kill by the signal.
TEST_F(Sigterm, AnEndDuringStartUpClosesTheRunInOrder) {
  const std::string cas = dir.file("a.cas");
  fs::writeTextLines(cas, EncodeCassette({{song("a.wav"), "A"}}, 0, 0));
  const std::string trace = dir.file("early.trace");
  auto env = noBus;
  env["TOVELA_TRACE"] = "1";
  auto run = startTovela({cas}, env, Sink::Inherited(), Sink::ToFile(trace));
  ASSERT_TRUE(WaitForText(trace, "] process start", 30s, run.get()));
  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(30s), 0) << fs::readFile(trace).value_or("");
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), cas);
  EXPECT_FALSE(ini().readBool("CASSET", "AutoSaveTimer", true));  // an orderly end
}

TEST_F(Sigterm, AQuestionOpenAtTheEndIsCancelledAndNothingIsLost) {
  auto run = startReady({}, noBus);
  const std::string s = song("kept.wav");
  handOver({s});
  // A cassette handed over now asks whether to save the changed one: nobody answers.
  const std::string other = dir.file("other.cas");
  fs::writeTextLines(other, EncodeCassette({{song("other.wav"), "Other"}}, 0, 0));
  const std::size_t before = fs::readFile(lastTrace).value_or("").size();
  handOver({other});
  ASSERT_TRUE(WaitForText(lastTrace, "] message box: ", 20s, run.get(), before))
      << fs::readFile(lastTrace).value_or("").substr(before);
  ASSERT_TRUE(run->running());

  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(10s), 0);
  EXPECT_EQ(songsIn(paths().handoffFile), std::vector<std::string>{s});
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), kNewCassetteName);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
  EXPECT_EQ(songsIn(other).size(), 1u);

  NextStart next(paths());
  ASSERT_EQ(next.jb.cassette().count(), 1);
  EXPECT_EQ(next.jb.cassette().song(0).path, s);
  EXPECT_TRUE(next.jb.cassette().modified());
}

}  // namespace
}  // namespace tovela::fakes
