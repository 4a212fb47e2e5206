// SPDX-License-Identifier: MIT
// The 50 ms tick, seeking on the position bar and the window state refresh.
#include <gtest/gtest.h>

#include "PlaybackCore.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

struct PollingTest : ::testing::Test, PlaybackCore<> {};

TEST_F(PollingTest, BarFollowsThePositionAndTheSongEndsAtTheSkipPoint) {
  songs(2);
  player.lengths[path(0)] = 180000;
  jb.PlayOrResume();
  player.advance(90000);
  pb.TimerTimer();
  EXPECT_EQ(jb.position(), 50);
  EXPECT_EQ(jb.View().position, 50);
  player.advance(89950);  // 99.97 %: not yet
  pb.TimerTimer();
  EXPECT_EQ(jb.cassette().current(), 0);
  tick();
  EXPECT_EQ(jb.cassette().current(), 1);
}

TEST_F(PollingTest, ALowerSkipPointEndsTheSongEarly) {
  songs(2);
  companion().skipPoint = 40;
  jb.PlayOrResume();
  player.advance(71000);  // 39 %
  pb.TimerTimer();
  EXPECT_EQ(jb.cassette().current(), 0);
  player.advance(1000);  // 40 %
  pb.TimerTimer();
  EXPECT_EQ(jb.cassette().current(), 1);
}

// Engines often report a length a little past the real end of the stream.
struct OverlongPlayer : FakeMediaPlayer {
  bool length(std::int64_t& out) override {
    if (!FakeMediaPlayer::length(out)) return false;
    out += out / 10;
    return true;
  }
};

TEST(PollingEnd, ARealEndIsNeverMissedBelowTheSkipPoint) {
  PlaybackCore<OverlongPlayer> core;
  core.songs(2);
  core.jb.PlayOrResume();
  core.finishSong();
  EXPECT_LT(core.jb.position(), 100);
  EXPECT_EQ(core.jb.cassette().current(), 1);
  EXPECT_EQ(core.player.mode(), PlayerMode::Playing);
}

// Engines may not answer a position in the first moments after a start.
struct SlowStartPlayer : FakeMediaPlayer {
  int blindReads = 0;
  bool open(const std::string& file, SourceKind type) override {
    blindReads = 3;
    return FakeMediaPlayer::open(file, type);
  }
  bool position(std::int64_t& out) override {
    if (blindReads > 0) {
      --blindReads;
      return false;
    }
    return FakeMediaPlayer::position(out);
  }
};

TEST(PollingEnd, TheFinishedSongsBarDoesNotEndTheNextOne) {
  PlaybackCore<SlowStartPlayer> core;
  core.songs(3);
  core.jb.PlayOrResume();
  core.player.blindReads = 0;
  core.finishSong();  // ends at 100 %, song 2 starts
  ASSERT_EQ(core.jb.cassette().current(), 1);
  core.tick(5);
  EXPECT_EQ(core.jb.cassette().current(), 1);
  EXPECT_EQ(core.jb.position(), 0);
}

// The engine opens in the background: a song that turns out unplayable is reported by a
// later tick, and the unplayable-song policy then applies to that song.
TEST_F(PollingTest, ASongThatFailsWhileOpeningIsHandledAsUnplayable) {
  songs(3);
  settings().deleteFileOnError = 1;  // skip it
  player.openDelayMs = 100;
  player.unplayable.insert(path(0));
  jb.PlayOrResume();
  EXPECT_TRUE(jb.play().playing);
  EXPECT_EQ(player.mode(), PlayerMode::Opening);
  tick();  // still opening
  EXPECT_EQ(jb.cassette().current(), 0);
  tick();  // failed: skipped to the next song
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_EQ(player.fileName(), path(1));
  tick(2);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_EQ(jb.cassette().count(), 3);
  EXPECT_TRUE(prompts.messages.empty());
}

// Songs that fail right after their start are unplayable songs, not songs that played to their
// end: a repeat-one cassette of them comes round to the first failure and stops, instead of
// switching songs every tick.
TEST_F(PollingTest, SongsFailingRightAfterTheStartEndInTheNothingPlayableMessage) {
  songs(3);
  settings().deleteFileOnError = 1;
  jb.RepeatOneSong();
  player.openDelayMs = 50;
  for (int i = 0; i < 3; ++i) player.unplayable.insert(path(i));
  jb.PlayOrResume();
  tick(100);
  EXPECT_FALSE(jb.play().playing);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "このカセットに再生できる曲はありませんでした。曲ファイルのあるフォルダが移動または削除"
            "された可能性があります。");
  EXPECT_LE(opens(), 4u);
}

// A song that ends while a command's question is open waits for the command: the step then
// runs once, from the song that really played.
TEST_F(PollingTest, TheAfterSongStepWaitsForACommandsQuestion) {
  songs(3);
  jb.Select(1);
  jb.PlayOrResume();
  settings().addOk = 2;
  int ticksDuringQuestion = 0;
  prompts.whileShown = [&](const ShownMessage&) {
    if (ticksDuringQuestion++ > 0) return;
    finishSong();  // the song in play ends while the duplicate question is open
    tick(5);
  };
  prompts.answers = {Answer::No};
  {
    Gate::Scope command(jb.gate, Entry::Command);  // as every command that adds songs runs
    jb.editing().AddBatch({path(0)});              // a duplicate: the question
  }
  prompts.whileShown = nullptr;
  EXPECT_GE(ticksDuringQuestion, 1);
  EXPECT_EQ(jb.cassette().current(), 1);  // held
  tick();
  EXPECT_EQ(jb.cassette().current(), 2);
  EXPECT_EQ(player.fileName(), path(2));
  EXPECT_EQ(jb.cassette().count(), 3);
}

TEST_F(PollingTest, CdTrackEndsWhenTheDriveMovesOnToTheNextTrack) {
  cassette().replace({{"/cdrom/Track01.cda", "One"}, {"/cdrom/Track02.cda", "Two"}});
  jb.PlayOrResume();
  EXPECT_EQ(jb.play().currentTrack, 1);
  tick(40);
  EXPECT_EQ(jb.cassette().current(), 0);  // the fake drive stays on track 1
  playState().currentTrack = 3;           // as if track 3 had been asked for
  tick();
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_EQ(jb.play().currentTrack, 2);
}

TEST_F(PollingTest, DisplayLinkGetsEachTicksMinutesAndSecondsOnlyWhenOn) {
  songs(1);
  player.lengths[path(0)] = 245000;
  std::vector<TickTimes> seen;
  steps.displayExchange = [&](const TickTimes& t) { seen.push_back(t); };
  jb.PlayOrResume();
  tick();
  EXPECT_TRUE(seen.empty());
  settings().mirusuke = true;
  player.advance(65000);
  pb.TimerTimer();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].valid);
  EXPECT_EQ(seen[0].positionMinutes, 1);
  EXPECT_EQ(seen[0].positionSeconds, 5);
  EXPECT_EQ(seen[0].lengthMinutes, 4);
  EXPECT_EQ(seen[0].lengthSeconds, 5);
}

TEST_F(PollingTest, ATickDuringTheAfterSongStepDoesNothing) {
  settings().deleteFileOnError = 2;
  songs(3);
  jb.PlayOrResume();
  player.unplayable.insert(path(1));
  // Dialogs of the after-song step keep the timer firing: those ticks must not start a
  // second after-song step.
  int nested = 0;
  prompts.answers = {Answer::No};
  steps.characterTurn = [&] {
    EXPECT_TRUE(pb.tickBusy());
    const auto before = player.calls.size();
    pb.TimerTimer();
    nested += player.calls.size() != before;
  };
  companion().enabled = true;
  finishSong();
  EXPECT_FALSE(pb.tickBusy());
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(jb.cassette().current(), 2);
}

TEST_F(PollingTest, ShiftSeeksToTheBarPointOtherKeysDoNot) {
  songs(1);
  jb.PlayOrResume();
  tick(20);
  jb.BarKeyDown(BarKey::Shift);
  EXPECT_FALSE(pb.timerEnabled());
  jb.MoveBar(75);
  tick(10);
  EXPECT_EQ(jb.position(), 75);  // polling is frozen while Shift is held
  jb.BarKeyUp(BarKey::Shift);
  EXPECT_TRUE(pb.timerEnabled());
  EXPECT_EQ(player.rawPosition(), 135000);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);

  const auto calls = player.calls.size();
  jb.MoveBar(10);
  jb.BarKeyUp(BarKey::Other);
  EXPECT_EQ(player.calls.size(), calls);
  EXPECT_TRUE(pb.timerEnabled());
}

TEST_F(PollingTest, SeekWhilePausedPlaysFromThePointAndKeepsTheFlags) {
  songs(1);
  jb.PlayOrResume();
  jb.PauseOrStop();
  jb.BarKeyDown(BarKey::Shift);
  jb.MoveBar(50);
  jb.BarKeyUp(BarKey::Shift);
  EXPECT_EQ(player.rawPosition(), 90000);
  EXPECT_TRUE(jb.play().paused);
  EXPECT_TRUE(jb.play().playing);
}

TEST_F(PollingTest, SeekOnASongThatVanishedGoesToTheUnplayableHandling) {
  songs(2);
  jb.PlayOrResume();
  player.unplayable.insert(path(0));
  prompts.answers = {Answer::Cancel};
  jb.BarKeyDown(BarKey::Shift);
  jb.MoveBar(50);
  jb.BarKeyUp(BarKey::Shift);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_FALSE(jb.play().playing);
}

// --- the window state refresh ---

struct StatusCase {
  const char* name;
  int songs, selected, current;
  bool paused;
  const char* text;
};

TEST_F(PollingTest, StatusTexts) {
  const StatusCase cases[] = {
      {"empty", 0, -1, -1, false, "収録曲はありません　　"},
      {"stopped", 12, 2, -1, false, "全12曲　選択3曲目　停止"},
      {"playing", 12, 2, 4, false, "全12曲　選択3曲目　再生5曲目 'Song 5'"},
      {"paused", 12, 2, 4, true, "全12曲　選択3曲目　一時停止5曲目 'Song 5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cassette().clear();
    songs(c.songs);
    jb.Select(c.selected);
    cassette().setCurrent(c.current);
    playState().playing = c.current != -1;
    playState().paused = c.paused;
    EXPECT_EQ(jb.View().statusText, c.text);
  }
}

TEST_F(PollingTest, TrayTipNamesTheSongInPlayCutTo63Bytes) {
  cassette().replace({{"/m/a.mid", std::string(50, 'a') + "あいうえおかきくけこ"}});
  EXPECT_EQ(jb.View().trayTip, "TOVELA");
  jb.PlayOrResume();
  EXPECT_EQ(jb.View().trayTip,
            std::string(50, 'a') + "あいうえおか");  // 62 bytes: never half a character
}

struct ConverterCase {
  const char* name;
  bool converterThere;
  const char* firstPath;
  bool saved;
  bool visible;
  const char* viewCaption;
};

TEST_F(PollingTest, PathConverterCommandAndViewCaption) {
  const ConverterCase cases[] = {
      {"absolute", true, "/m/a.mid", true, true, "絶対パス(&P)"},
      {"drive path", true, "C:\\m\\a.mid", true, true, "絶対パス(&P)"},
      {"never saved", true, "/m/a.mid", false, false, "絶対パス(&P)"},
      {"no converter", false, "/m/a.mid", true, false, "絶対パス(&P)"},
      {"relative", true, "../m/a.mid", true, false, "相対パス(&P)"},
      {"archive", true, "*/m/a.zip\\a.mid", true, false, "相対パス(&P)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::removeFile(jb.paths().converterProgram);
    if (c.converterThere) dir.write("prog/hensuke", "#!/bin/sh\n");
    cassette().replace({{c.firstPath, "a"}, {"/m/b.mid", "b"}});
    cassette().setFileName(c.saved ? dir.path() + "/x.cas" : std::string(kNewCassetteName));
    EXPECT_EQ(jb.View().changeVisible, c.visible);
    EXPECT_EQ(jb.View().viewPathCaption, c.viewCaption);
  }
}

}  // namespace
}  // namespace tovela::fakes
