// SPDX-License-Identifier: MIT
// The play state and its commands, the end of a song and of the cassette, tape mode and
// songs that cannot be played.
#include <gtest/gtest.h>

#include <algorithm>

#include "PlaybackCore.h"

namespace tovela::fakes {
namespace {

struct SequencingTest : ::testing::Test, PlaybackCore<> {
  void expectStopped() {
    EXPECT_FALSE(jb.play().playing);
    EXPECT_FALSE(jb.play().paused);
    EXPECT_EQ(jb.cassette().current(), -1);
    EXPECT_EQ(jb.ui().appTitle, "TOVELA");
    EXPECT_EQ(jb.ui().shuffleHint, "フルシャッフル");
    EXPECT_EQ(jb.ui().stopHint, "停止");
    EXPECT_EQ(jb.position(), 0);
  }
  void expectPlaying(int index) {
    EXPECT_TRUE(jb.play().playing);
    EXPECT_FALSE(jb.play().paused);
    EXPECT_EQ(jb.cassette().current(), index);
    EXPECT_EQ(player.fileName(), path(index));
    EXPECT_EQ(player.mode(), PlayerMode::Playing);
    EXPECT_EQ(jb.ui().appTitle, jb.cassette().songs()[static_cast<std::size_t>(index)].title);
    EXPECT_EQ(jb.ui().shuffleHint, "セパレートシャッフル");
    EXPECT_EQ(jb.ui().stopHint, "一時停止");
  }
  void missing(std::initializer_list<int> indexes) {
    for (int i : indexes) player.unplayable.insert(path(i));
  }
};

TEST_F(SequencingTest, PlayPauseResumeAndFullStop) {
  songs(3);
  jb.Select(1);
  jb.PlayOrResume();
  expectPlaying(1);
  ASSERT_TRUE(jb.requests().Has(WindowRequest::Kind::ScrollToTop));
  EXPECT_EQ(jb.requests().Find(WindowRequest::Kind::ScrollToTop)->row, 1);
  tick(40);  // 2 s

  jb.PauseOrStop();  // first press pauses, the device stays open
  EXPECT_TRUE(jb.play().playing);
  EXPECT_TRUE(jb.play().paused);
  EXPECT_EQ(player.calls.back(), "pause");
  EXPECT_EQ(jb.ui().appTitle, "Stop Song 2");
  EXPECT_EQ(jb.ui().shuffleHint, "セパレートシャッフル");
  EXPECT_EQ(jb.ui().stopHint, "停止");
  tick(20);
  EXPECT_EQ(player.rawPosition(), 2000);

  jb.Select(2);  // resuming ignores the selection: the paused song goes on
  jb.PlayOrResume();
  expectPlaying(1);
  EXPECT_EQ(player.rawPosition(), 2000);

  jb.PauseOrStop();
  jb.PauseOrStop();  // second press stops
  expectStopped();
  EXPECT_EQ(player.calls.back(), "close");
}

TEST_F(SequencingTest, PlayWhilePlayingRestartsFromTheSelectedSong) {
  songs(3);
  jb.Select(0);
  jb.PlayOrResume();
  tick(10);
  jb.Select(2);
  jb.PlayOrResume();
  expectPlaying(2);
  EXPECT_EQ(player.rawPosition(), 0);
}

TEST_F(SequencingTest, PlayAndStopTrayItemCyclesPlayPauseResume) {
  songs(2);
  jb.TogglePause();
  expectPlaying(0);
  jb.TogglePause();
  EXPECT_TRUE(jb.play().paused);
  jb.TogglePause();
  expectPlaying(0);
}

TEST_F(SequencingTest, NextAndPreviousWrapAndStartWhilePlaying) {
  songs(3);
  jb.Select(2);
  jb.PlayOrResume();
  jb.NextSong();
  expectPlaying(0);
  EXPECT_EQ(jb.cassette().fileSelection(), 0);
  jb.PreviousSong();
  expectPlaying(2);
  jb.PreviousSong();
  expectPlaying(1);
  jb.PauseOrStop();  // paused: next ends the pause with the next song from its start
  jb.NextSong();
  expectPlaying(2);
  EXPECT_EQ(player.rawPosition(), 0);
}

TEST_F(SequencingTest, NextAndPreviousOnlyMoveTheSelectionWhenStopped) {
  songs(3);
  jb.Select(2);
  jb.NextSong();
  EXPECT_EQ(jb.cassette().pathSelection(), 0);
  jb.PreviousSong();
  EXPECT_EQ(jb.cassette().pathSelection(), 2);
  EXPECT_TRUE(player.calls.empty());
  EXPECT_FALSE(jb.play().playing);
}

TEST_F(SequencingTest, DoubleClickPlaysTheSelectedSongFromItsStart) {
  songs(3);
  jb.PlayOrResume();
  tick(10);
  jb.Select(1);
  jb.PlaySelected();
  expectPlaying(1);
  EXPECT_EQ(player.rawPosition(), 0);
}

TEST_F(SequencingTest, CommandsOnAnEmptyCassetteDoNothing) {
  jb.PlayOrResume();
  jb.PauseOrStop();
  jb.NextSong();
  jb.PreviousSong();
  jb.PlaySelected();
  EXPECT_TRUE(player.calls.empty());
}

TEST_F(SequencingTest, ContinuousPlayRunsThroughTheCassetteAndAgain) {
  songs(3);
  jb.PlayOrResume();
  for (int expected : {1, 2, 0, 1}) {
    finishSong();
    expectPlaying(expected);
  }
}

TEST_F(SequencingTest, FullShuffleAtTheEndThenTheNewFirstSong) {
  settings().notify = 1;
  songs(4);
  const auto before = jb.cassette().songs();
  jb.Select(3);
  jb.PlayOrResume();
  finishSong();
  expectPlaying(0);
  auto after = jb.cassette().songs();
  auto byPath = [](const Song& a, const Song& b) { return a.path < b.path; };
  auto sortedBefore = before;
  std::sort(after.begin(), after.end(), byPath);
  std::sort(sortedBefore.begin(), sortedBefore.end(), byPath);
  EXPECT_EQ(after, sortedBefore);  // the same songs, whatever the new order
}

TEST_F(SequencingTest, ChangeCassetteAtTheEndStopsWithTheFirstSongSelected) {
  settings().notify = 2;
  songs(3);
  jb.Select(2);
  jb.PlayOrResume();
  finishSong();  // the open dialog is cancelled (no answer queued)
  expectStopped();
  EXPECT_EQ(jb.cassette().pathSelection(), 0);
  EXPECT_EQ(player.mode(), PlayerMode::NotOpen);
}

TEST_F(SequencingTest, RepeatOneAndStopAfterOne) {
  songs(3);
  jb.Select(1);
  jb.PlayOrResume();
  jb.RepeatOneSong();
  EXPECT_EQ(jb.ui().playMethod, 1);
  finishSong();
  expectPlaying(1);
  EXPECT_EQ(player.rawPosition(), 0);
  jb.NextSong();  // next still moves on
  expectPlaying(2);

  jb.StopAfterOneSong();
  finishSong();
  expectStopped();
  EXPECT_EQ(jb.cassette().pathSelection(), 2);
  jb.PlayContinuously();
  EXPECT_EQ(jb.ui().playMethod, 0);
}

TEST_F(SequencingTest, CharacterTakesItsTurnAfterEachSongOnlyWhenSwitchedOn) {
  songs(2);
  int turns = 0;
  steps.characterTurn = [&] { ++turns; };
  jb.PlayOrResume();
  finishSong();
  EXPECT_EQ(turns, 0);
  companion().enabled = true;
  finishSong();
  EXPECT_EQ(turns, 1);
}

TEST_F(SequencingTest, TapeModeResumesAtTheSavedPosition) {
  for (bool tape : {true, false}) {
    SCOPED_TRACE(tape);
    settings().cassette = tape;
    position() = 37;
    ASSERT_TRUE(jb.ReadFooter(
        {"/m/a.mid", "/m/b.mid", "/m/c.mid", "2", "80000", "---", "A", "B", "C", "---", "5"},
        ReadMode::Replace));
    pb.StartAndFollow(jb.cassette().pathSelection(), jb.play().startPosition);
    expectPlaying(2);
    EXPECT_EQ(player.rawPosition(), tape ? 80000 : 0);
    if (!tape) {
      EXPECT_EQ(jb.position(), 0);
    }
  }
}

// --- songs that cannot be played ---

TEST_F(SequencingTest, AskPolicyYesRemovesAndPlaysTheSongThatFollowed) {
  songs(3);
  missing({1});
  jb.Select(1);
  prompts.answers = {Answer::Yes};
  jb.PlaySelected();
  ASSERT_EQ(prompts.messages.size(), 1u);
  const auto& m = prompts.messages[0];
  EXPECT_EQ(m.title, "TOVELA 再生エラー");
  EXPECT_EQ(m.icon, MsgIcon::Warning);
  EXPECT_EQ(m.buttons, MsgButtons::YesNoCancel);
  const std::string tail =
      "可能性があります。カセットからこの項目を削除しますか？「キャンセル」すると再生を停止します。"
      "\n\n'/music/s2.mid'";
  EXPECT_EQ(m.text.substr(m.text.size() - tail.size()), tail);
  ASSERT_EQ(jb.cassette().count(), 2);
  EXPECT_EQ(path(1), "/music/s3.mid");
  expectPlaying(1);
  EXPECT_FALSE(jb.cassette().modified());  // no undo, not modified: the file is untouched
}

TEST_F(SequencingTest, AskPolicyNoSkipsAndKeepsTheEntry) {
  songs(3);
  missing({1});
  jb.Select(1);
  prompts.answers = {Answer::No};
  jb.PlaySelected();
  EXPECT_EQ(jb.cassette().count(), 3);
  expectPlaying(2);
}

TEST_F(SequencingTest, AskPolicyCancelStops) {
  songs(3);
  jb.PlayOrResume();
  missing({1});
  prompts.answers = {Answer::Cancel};
  finishSong();
  expectStopped();
  EXPECT_EQ(jb.cassette().count(), 3);
}

TEST_F(SequencingTest, SkipPolicyWithNothingPlayableSkipsEachOnceThenTellsAndStops) {
  settings().deleteFileOnError = 1;
  songs(4);
  missing({0, 1, 2, 3});
  jb.Select(2);
  jb.PlayOrResume();
  EXPECT_EQ(opens(), 5u);  // 2, 3, 0, 1, and 2 again
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "このカセットに再生できる曲はありませんでした。曲ファイルのあるフォルダが移動または削除"
            "された可能性があります。");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  expectStopped();
  EXPECT_FALSE(pb.brokenSeen());
}

TEST_F(SequencingTest, SkipPolicyReachesAPlayableSongAndClearsTheDetection) {
  settings().deleteFileOnError = 1;
  settings().notify = 1;  // no shuffle while unplayable songs are being skipped
  songs(3);
  missing({1, 2});
  const auto order = jb.cassette().songs();
  jb.Select(1);
  jb.PlayOrResume();
  expectPlaying(0);
  EXPECT_EQ(jb.cassette().songs(), order);
  EXPECT_FALSE(pb.brokenSeen());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SequencingTest, SkipPolicyUnderRepeatOneStopsInsteadOfLooping) {
  settings().deleteFileOnError = 1;
  songs(2);
  missing({1});
  jb.RepeatOneSong();
  jb.Select(1);
  jb.PlayOrResume();
  EXPECT_EQ(opens(), 2u);
  EXPECT_EQ(prompts.messages.size(), 1u);
  expectStopped();
}

TEST_F(SequencingTest, RemovePolicyEmptiesACassetteOfMissingFilesIntoANewOne) {
  settings().deleteFileOnError = 0;
  cassette().setFileName(dir.path() + "/gone.cas");
  songs(5);
  missing({0, 1, 2, 3, 4});
  jb.Select(3);
  jb.PlayOrResume();
  EXPECT_TRUE(jb.cassette().empty());
  EXPECT_TRUE(jb.cassette().isNew());
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_TRUE(prompts.messages.empty());  // never the no-playable message under this policy
  expectStopped();
  EXPECT_EQ(jb.View().statusText, "収録曲はありません　　");
}

TEST_F(SequencingTest, RemovingTheFirstSongUnderRepeatOnePlaysTheOneInItsPlace) {
  settings().deleteFileOnError = 0;
  songs(3);
  missing({0});
  jb.RepeatOneSong();
  jb.Select(0);
  jb.PlayOrResume();
  ASSERT_EQ(jb.cassette().count(), 2);
  expectPlaying(0);
  EXPECT_EQ(path(0), "/music/s2.mid");
}

// A fault of the system (the SoundFont, the output, a decoder not installed) is no song's:
// under every policy, nothing is removed, skipped or asked about; play stops with the cause.
TEST_F(SequencingTest, ASystemFaultStopsWithItsCauseAndLeavesEverySongInPlace) {
  struct Case {
    PlayerError error;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {PlayerError::SoundFont, "SoundFontファイル /fonts/broken.sf2 を読み込めませんでした。"},
      {PlayerError::Output, "音を出力できませんでした。"},
      {PlayerError::MissingDecoder, "GStreamerのプラグインがインストールされていません。"},
  };
  settings().soundFont = "/fonts/broken.sf2";
  for (const Case& c : cases) {
    for (int policy : {0, 1, 2}) {
      SCOPED_TRACE(std::string(PlayerErrorName(c.error)) + " policy " + std::to_string(policy));
      settings().deleteFileOnError = policy;
      cassette().clear();
      prompts.messages.clear();
      player.unplayable.clear();
      cassette().appendSong({"/music/a.wav", "a"});
      songs(2);  // s1.mid, s2.mid
      const auto before = jb.cassette().songs();
      player.unplayableError = c.error;
      missing({1, 2});
      // Reached both ways: a song that fails as it is started, and one the engine finds
      // unplayable while it opens (the tick notices).
      for (bool late : {false, true}) {
        player.openDelayMs = late ? 100 : 0;
        prompts.messages.clear();
        jb.Select(0);
        jb.PlayOrResume();
        tick(2);
        finishSong();
        tick(3);
        ASSERT_EQ(prompts.messages.size(), 1u) << late;
        const auto& m = prompts.messages[0];
        EXPECT_NE(m.text.find(c.cause), std::string::npos) << m.text;
        EXPECT_EQ(m.buttons, MsgButtons::Ok);
        EXPECT_EQ(m.icon, MsgIcon::Error);
        expectStopped();
        EXPECT_EQ(jb.cassette().songs(), before);
        EXPECT_EQ(jb.cassette().pathSelection(), 1);  // the song that failed
        EXPECT_FALSE(pb.brokenSeen());
      }
      player.openDelayMs = 0;
    }
  }
}

TEST_F(SequencingTest, LongCassettesOfMissingFilesDoNotNestOneCallPerSong) {
  for (int policy : {0, 1}) {
    SCOPED_TRACE(policy);
    settings().deleteFileOnError = policy;
    cassette().clear();
    prompts.messages.clear();
    songs(policy == 0 ? 20000 : 200000);
    player.requireExistingFiles = true;  // none of them exists
    jb.Select(0);
    jb.PlayOrResume();
    expectStopped();
    EXPECT_EQ(prompts.messages.size(), policy == 0 ? 0u : 1u);
    EXPECT_EQ(jb.cassette().count(), policy == 0 ? 0 : 200000);
  }
}

}  // namespace
}  // namespace tovela::fakes
