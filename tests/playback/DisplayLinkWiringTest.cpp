// SPDX-License-Identifier: MIT
// The jukebox side of the companion display link: the tick publishes the state of play while
// the link is on and takes the play method the display program chose; the menu's choice is
// written at once.
#include <gtest/gtest.h>

#include "PlaybackCore.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

struct DisplayLinkWiring : ::testing::Test, PlaybackCore<> {
  IniFile ini() const { return IniFile::load(jb.paths().iniFile); }
};

TEST_F(DisplayLinkWiring, OffTheTickLeavesTheSectionAloneOnItPublishesAndFollowsHow) {
  songs(12);
  player.lengths[path(2)] = 245000;
  jb.Select(2);
  jb.PlayOrResume();
  player.advance(62000);
  pb.TimerTimer();
  EXPECT_FALSE(ini().has("MIRUSUKE", "PlaySong"));

  settings().mirusuke = true;
  pb.TimerTimer();
  auto f = ini();
  EXPECT_EQ(f.readString("MIRUSUKE", "PlaySong", ""), "Song 3");
  EXPECT_EQ(f.readString("MIRUSUKE", "PlayingIndex", ""), "3");
  EXPECT_EQ(f.readString("MIRUSUKE", "Total", ""), "04:05");
  EXPECT_EQ(f.readString("MIRUSUKE", "Current", ""), "01:02");
  EXPECT_EQ(f.readString("MIRUSUKE", "Count", ""), "12");
  EXPECT_EQ(f.readString("MIRUSUKE", "CasFile", ""), "新規カセット");

  // The display program presses １曲停止: from the next tick the jukebox stops after the song.
  ASSERT_TRUE(link::WriteHow(jb.paths().iniFile, 2));
  pb.TimerTimer();
  EXPECT_EQ(jb.ui().playMethod, 2);
  finishSong();
  EXPECT_FALSE(jb.play().playing);
}

TEST_F(DisplayLinkWiring, AMethodChosenInTheMenuLastsWhileTheLinkIsOn) {
  songs(2);
  settings().mirusuke = true;
  jb.PlayOrResume();
  pb.TimerTimer();
  jb.RepeatOneSong();
  EXPECT_EQ(ini().readInt("MIRUSUKE", "How", -1), 1);
  pb.TimerTimer();
  EXPECT_EQ(jb.ui().playMethod, 1);
}

}  // namespace
}  // namespace tovela::fakes
