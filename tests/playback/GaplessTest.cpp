// SPDX-License-Identifier: MIT
// The songs the core queues to follow the one in play in the same stream, and how the
// after-song step takes a song the stream has passed to, or overrides it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PlaybackCore.h"

namespace tovela::fakes {
namespace {

using Files = std::vector<std::string>;

struct Gapless : PlaybackCore<> {
  Gapless() { player.passesOn = true; }
  Files files(std::initializer_list<int> indexes) const {
    Files out;
    for (int i : indexes) out.push_back(path(i));
    return out;
  }
};

struct GaplessTest : ::testing::Test, Gapless {};

// What is queued while song `playing` plays, for each setting that decides what follows.
TEST_F(GaplessTest, TheQueueIsWhatTheAfterSongStepWouldPlayWhenNothingCanComeBetween) {
  struct Case {
    const char* name;
    int playing;
    std::function<void(Gapless&)> set;
    std::vector<int> expected;
    std::map<int, std::string> paths;  // songs other than "/music/sN.mid"
  };
  const std::vector<Case> cases{
      {"continuous", 0, nullptr, {1, 2}, {}},
      {"continuous, next is the last", 2, nullptr, {3, 0}, {}},
      {"the end starts again", 3, nullptr, {0, 1}, {}},
      {"the end shuffles",
       3,
       [](Gapless& t) { t.jb.RunCommand([&] { t.settings().notify = 1; }); },
       {},
       {}},
      {"the shuffle comes after the next",
       2,
       [](Gapless& t) { t.jb.RunCommand([&] { t.settings().notify = 1; }); },
       {3},
       {}},
      {"the end changes the cassette",
       3,
       [](Gapless& t) { t.jb.RunCommand([&] { t.settings().notify = 2; }); },
       {},
       {}},
      {"repeat one", 1, [](Gapless& t) { t.jb.RepeatOneSong(); }, {1, 1}, {}},
      {"stop after one (１曲停止)", 1, [](Gapless& t) { t.jb.StopAfterOneSong(); }, {}, {}},
      {"cut at the skip point",
       1,
       [](Gapless& t) { t.jb.RunCommand([&] { t.companion().skipPoint = 40; }); },
       {},
       {}},
      {"paused", 1, [](Gapless& t) { t.jb.PauseOrStop(); }, {}, {}},
      {"stopped", 1, [](Gapless& t) { t.jb.ListKeyDown(ListKey::Space); }, {}, {}},
      {"an archive song next", 0, nullptr, {}, {{1, "*/music/a.lzh\\x.mid"}}},
      {"a Recomposer song after the next", 0, nullptr, {1}, {{2, "/music/x.rcp"}}},
      {"a CD track next", 0, nullptr, {}, {{1, "/cd/Track02.cda"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gapless t;
    for (int i = 0; i < 4; ++i) {
      const auto other = c.paths.find(i);
      t.cassette().appendSong(
          {other != c.paths.end() ? other->second : "/music/s" + std::to_string(i + 1) + ".mid",
           "Song " + std::to_string(i + 1)});
    }
    t.jb.Select(c.playing);
    t.jb.PlayOrResume();
    if (c.set) c.set(t);
    Files want;
    for (int i : c.expected) want.push_back(t.path(i));
    EXPECT_EQ(t.player.queued, want);
    EXPECT_EQ(t.pb.queuedNext(), want);
  }
}

// The start-up's first song opens outside any pass of the gate: what follows is queued at
// once all the same.
TEST_F(GaplessTest, TheFirstSongOfTheStartUpIsFollowedAtOnce) {
  songs(3);
  jb.Select(1);
  ASSERT_TRUE(jb.gate.Idle());
  pb.PlayOpenedCassette();
  EXPECT_EQ(player.queued, files({2, 0}));
}

// While a command's question is open the queue is empty (the after-song step would wait),
// ticks under it leave it so; under the character's dialog the tape plays on gaplessly.
TEST_F(GaplessTest, AQuestionEmptiesTheQueueUntilItIsAnswered) {
  songs(3);
  jb.PlayOrResume();
  ASSERT_EQ(player.queued, files({1, 2}));
  jb.gate.Pass(Entry::Command, [&] {
    EXPECT_TRUE(player.queued.empty());
    jb.gate.Pass(Entry::Tick, [&] { pb.TimerTimer(); });
    EXPECT_TRUE(player.queued.empty());
  });
  EXPECT_EQ(player.queued, files({1, 2}));
  jb.gate.Pass(Entry::Turn, [&] {
    jb.gate.Pass(Entry::Tick, [&] { pb.TimerTimer(); });
    EXPECT_EQ(player.queued, files({1, 2}));
  });
}

// An edit of the cassette changes what follows at once.
TEST_F(GaplessTest, AnEditOfTheCassetteChangesTheQueue) {
  songs(4);
  jb.PlayOrResume();
  jb.Select(1);
  jb.DeleteSelectedSong();
  EXPECT_EQ(player.queued, files({1, 2}));  // song 3 and 4 now
  EXPECT_EQ(player.queued[0], "/music/s3.mid");
  jb.MoveSong(2, 1);
  EXPECT_EQ(player.queued[0], "/music/s4.mid");
}

// A song the stream passed to is taken as it plays, not opened again, and the step runs as
// usual: the character's turn, the next queue.
TEST_F(GaplessTest, TheAfterSongStepTakesTheSongTheStreamPassedTo) {
  songs(3);
  int turns = 0;
  steps.characterTurn = [&] { ++turns; };
  companion().enabled = true;
  jb.PlayOrResume();
  for (int expected : {1, 2, 0}) {
    finishSong();
    EXPECT_EQ(jb.cassette().current(), expected);
    EXPECT_EQ(player.calls[player.calls.size() - 2], "adopt " + path(expected));
    EXPECT_EQ(player.mode(), PlayerMode::Playing);
    EXPECT_EQ(player.rawPosition(), 0);
  }
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(opens(), 1u);
  EXPECT_EQ(player.queued, files({1, 2}));
}

// What the after-song step decides differently from the song the stream passed to wins: a
// stop chosen meanwhile stops it, and a song removed meanwhile is not played.
TEST_F(GaplessTest, TheAfterSongStepOverridesTheSongTheStreamPassedTo) {
  songs(3);
  jb.PlayOrResume();
  std::int64_t len = 0;
  player.length(len);
  player.advance(len);  // the stream passes to song 2 before the tick sees the end
  jb.StopAfterOneSong();
  pb.TimerTimer();
  EXPECT_FALSE(jb.play().playing);
  EXPECT_EQ(player.mode(), PlayerMode::NotOpen);
  EXPECT_EQ(jb.cassette().pathSelection(), 0);

  jb.PlayContinuously();
  jb.PlayOrResume();
  player.length(len);
  player.advance(len);  // passes to song 2 ...
  jb.Select(1);
  jb.DeleteSelectedSong();  // ... which is removed meanwhile
  pb.TimerTimer();
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_EQ(player.fileName(), "/music/s3.mid");
  EXPECT_EQ(player.calls[player.calls.size() - 2], "open /music/s3.mid");
}

}  // namespace
}  // namespace tovela::fakes
