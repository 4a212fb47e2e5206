// SPDX-License-Identifier: MIT
// Long work off the window thread: a drop's walk and its title reads run on a worker while
// the tape goes on; the songs land in one gate pass; the end of the program drops the user's
// own walk and lands names handed over by another copy.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "PlaybackCore.h"
#include "Rendezvous.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

using namespace std::chrono_literals;

struct LongWorkTest : ::testing::Test, PlaybackCore<> {
  Rendezvous rv;
  Editing& ed = jb.editing();

  void SetUp() override {
    jb.SetWorkWake([this] { rv.wake(); });
    // The walk's title reads stop at the rendezvous on the first song.
    jb.SetTitleReader([this](const std::string& p) {
      rv.block();
      return "T " + PathPart(p, PathPartKind::Name);
    });
  }
  void TearDown() override {
    rv.release();
    jb.SetWorkWake(nullptr);
  }
  // A folder of songs in a walk order of its own: its files by name, then its subfolders.
  std::vector<std::string> folder() {
    dir.write("in/b.mid", "");
    dir.write("in/a.wav", "");
    dir.write("in/sub/c.mp3", "");
    return {dir.file("in/a.wav"), dir.file("in/b.mid"), dir.file("in/sub/c.mp3")};
  }
  // The song in play runs to its end and the tick after it, through the gate.
  void endSong() {
    std::int64_t len = 0;
    player.length(len);
    player.advance(len);
    jb.Tick();
  }
  // Lets the worker go and applies its result as the window would on the wake.
  void land() {
    rv.release();
    ASSERT_TRUE(rv.waitWoke());
    jb.WorkReady();
  }
};

TEST_F(LongWorkTest, SongsGoOnEndingAndStartingWhileAWalkIsOutAndItsSongsLandBehindTheCassette) {
  songs(4);
  settings().pathView = false;
  jb.PlayOrResume();
  jb.Select(2);  // the user's selection, away from the song in play
  const std::vector<std::string> walked = folder();
  const std::string more = dir.write("more.mid", "");

  ASSERT_TRUE(jb.DropFiles({dir.file("in")}));
  ASSERT_TRUE(rv.waitEntered());
  EXPECT_TRUE(jb.WorkOut());
  EXPECT_EQ(jb.View().statusText, kDropStatus);
  EXPECT_EQ(jb.ui().undoCaption, kUndoAddDrop);

  // The tape goes on: two songs end and the next ones start, with the walk still out.
  endSong();
  EXPECT_EQ(jb.cassette().current(), 1);
  endSong();
  EXPECT_EQ(jb.cassette().current(), 2);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_EQ(jb.cassette().count(), 4);
  // A command and a second drop wait for the result.
  jb.ShowPaths();
  EXPECT_TRUE(jb.MayDrop());
  EXPECT_TRUE(jb.DropFiles({more}));
  EXPECT_EQ(jb.gate.deferred(), 2u);
  EXPECT_FALSE(jb.settings().pathView);

  land();
  // The walk's songs in its order behind the cassette, with the titles read on the worker;
  // then the command ran, and the second drop went out in turn.
  std::vector<std::string> expected = {path(0), path(1), path(2), path(3)};
  expected.insert(expected.end(), walked.begin(), walked.end());
  EXPECT_EQ(paths(), expected);
  EXPECT_EQ(jb.cassette().song(4).title, "T a.wav");
  EXPECT_TRUE(jb.settings().pathView);
  EXPECT_TRUE(jb.WorkOut());
  ASSERT_TRUE(rv.waitWoke());
  jb.WorkReady();
  expected.push_back(more);
  EXPECT_EQ(paths(), expected);

  EXPECT_FALSE(jb.WorkOut());
  EXPECT_EQ(jb.ShownSelection(), 2);
  EXPECT_EQ(jb.cassette().current(), 2);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_NE(jb.View().statusText, kDropStatus);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LongWorkTest, AQuestionOfTheAfterSongStepHoldsTheResultUntilItIsAnswered) {
  // The duplicate question of the landing songs would otherwise open inside the step's own.
  songs(2);
  jb.PlayOrResume();
  folder();
  ASSERT_TRUE(jb.DropFiles({dir.file("in")}));
  ASSERT_TRUE(rv.waitEntered());
  rv.release();
  ASSERT_TRUE(rv.waitWoke());
  {
    Gate::Scope step(jb.gate, Entry::AfterSong);
    jb.WorkReady();
    EXPECT_EQ(jb.cassette().count(), 2);
    EXPECT_EQ(jb.gate.deferred(), 1u);
  }
  EXPECT_EQ(jb.cassette().count(), 5);
  EXPECT_FALSE(jb.WorkOut());
}

TEST_F(LongWorkTest, TheEndOfTheTapeLandsTheWalksSongsBeforeItOpensAnotherCassette) {
  // At the end of the cassette the open dialog is shown: the walk's songs belong to the
  // cassette being left, so they land first and the save question counts them.
  songs(1);
  settings().notify = 2;
  cassette().setModified(false);
  jb.PlayOrResume();
  folder();
  const std::string other = dir.file("other.cas");
  {
    FakeCore<> writer;
    writer.cassette().replace({{"/music/x.mid", "x"}});
    ASSERT_TRUE(writer.jb.AddFooter(other));
  }
  ASSERT_TRUE(jb.DropFiles({dir.file("in")}));
  ASSERT_TRUE(rv.waitEntered());
  rv.release();
  prompts.answers = {Answer::No};  // do not save the changed cassette
  prompts.openResults = {{other}};
  endSong();
  EXPECT_FALSE(jb.WorkOut());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA カセット保存");
  EXPECT_EQ(paths(), std::vector<std::string>{"/music/x.mid"});
  // A wake still on its way finds nothing to land.
  ASSERT_TRUE(rv.waitWoke());
  jb.WorkReady();
  EXPECT_EQ(paths(), std::vector<std::string>{"/music/x.mid"});
}

TEST_F(LongWorkTest, TheExitDuringAWalkDropsItAndLosesNothing) {
  songs(2);
  settings().pathView = false;
  cassette().setModified(false);
  folder();
  ASSERT_TRUE(jb.DropFiles({dir.file("in")}));
  ASSERT_TRUE(rv.waitEntered());
  jb.ShowPaths();  // kept for after the walk
  rv.release();
  ASSERT_TRUE(rv.waitWoke());  // the result is ready but has not landed

  jb.Exit();
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  EXPECT_FALSE(jb.WorkOut());
  EXPECT_EQ(jb.cassette().count(), 2);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_NE(jb.View().statusText, kDropStatus);
  // What was kept for after the walk is forgotten with it; a late wake finds nothing.
  EXPECT_EQ(jb.gate.deferred(), 0u);
  EXPECT_FALSE(jb.settings().pathView);
  jb.WorkReady();
  EXPECT_EQ(jb.cassette().count(), 2);
}

TEST_F(LongWorkTest, TheExitStopsAWalkThatIsStillRunning) {
  // A walk that would never end by itself: only the stop request ends it.
  bool applied = false, settled = false;
  jb.RunLong(
      [this](const std::stop_token& stop) -> LongWork::Result {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        rv.wake();
        cv.wait_for(lock, stop, 10s, [] { return false; });
        return [] {};
      },
      [&] { settled = true; });
  ASSERT_TRUE(rv.waitWoke());  // the walk is on its way
  const auto before = std::chrono::steady_clock::now();
  jb.EndLongWork();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(applied);
  EXPECT_TRUE(settled);
  EXPECT_FALSE(jb.WorkOut());
}

TEST_F(LongWorkTest, NamesHandedOverLandEvenWhenTheProgramEndsDuringTheirWalk) {
  songs(1);
  const std::vector<std::string> walked = folder();
  jb.AddHandedOverSongs({dir.file("in")});
  ASSERT_TRUE(rv.waitEntered());
  EXPECT_TRUE(jb.WorkOut());
  rv.release();
  jb.EndLongWork();
  EXPECT_FALSE(jb.WorkOut());
  ASSERT_EQ(jb.cassette().count(), 4);
  EXPECT_EQ(paths().back(), walked.back());
  EXPECT_TRUE(jb.cassette().modified());
}

}  // namespace
}  // namespace tovela::fakes
