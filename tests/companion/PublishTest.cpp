// SPDX-License-Identifier: MIT
// What a pass of the gate changed is published at its end, wherever it ran: a stop made
// inside a tick, songs played on under the character's dialog, the character's own pause;
// and the tenth step under an outer situation's dialog leaves that situation without effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompanionFakes.h"
#include "link/DisplayLink.h"

namespace tovela::fakes {
namespace {

struct PublishTest : ::testing::Test, CompanionCore, Jukebox::Listener {
  // What the window, the tray tip and the display program show at the end of each pass.
  struct Shown {
    Entry entry;
    std::string status, tip, linkSong;
    bool linkPlay = false, linkStop = false;
  };
  std::vector<Shown> shown;

  PublishTest() {
    jb.AddListener(this);
    settings().mirusuke = true;
  }
  ~PublishTest() override { jb.RemoveListener(this); }

  void Published(Entry entry, bool) override {
    const WindowState w = jb.View();
    Shown s{entry, w.statusText, w.trayTip, {}};
    if (auto link = link::ReadDisplayLink(jb.paths().iniFile)) {
      s.linkSong = link->playSong;
      s.linkPlay = link->play;
      s.linkStop = link->stop;
    }
    shown.push_back(s);
  }
  const Shown& last() const { return shown.back(); }
};

TEST_F(PublishTest, AStopMadeInsideATickReachesTheDisplayProgramAtTheEndOfThatTick) {
  songs(3);
  jb.WatchHandoffs();  // as the window does it: no hand-off to look for
  jb.StopAfterOneSong();
  jb.PlayOrResume();
  ASSERT_EQ(last().linkSong, "Song 1");  // the command's own pass published it
  EXPECT_TRUE(last().linkPlay);
  finishSong();  // the tick that ends the song stops play
  EXPECT_FALSE(jb.play().playing);
  EXPECT_EQ(last().entry, Entry::Tick);
  EXPECT_EQ(last().linkSong, "停止");
  EXPECT_FALSE(last().linkPlay);
  EXPECT_EQ(last().tip, "TOVELA");
  // Nothing is left for a later tick to publish.
  EXPECT_FALSE(jb.NeedsTick());
}

TEST_F(PublishTest, SongsPlayOnUnderTheCharactersDialogAndEachStartIsShownAtOnce) {
  songs(8);
  switchOn();
  jb.PlayOrResume();
  std::vector<int> ladder;
  bool opened = false;
  dialog.whileOpen = [&] {
    if (opened) return;
    opened = true;
    for (int k = 0; k < 5; ++k) {
      const std::size_t before = shown.size();
      finishSong();  // a tick inside the dialog's loop: the next song starts, a nested turn
      ladder.push_back(pon.ignoreCount());
      // The first pass that ended after the start shows the new song everywhere.
      const int playing = jb.cassette().current();
      ASSERT_GT(shown.size(), before);
      const Shown& s = shown[before];
      const std::string title = "Song " + std::to_string(playing + 1);
      EXPECT_EQ(s.linkSong, title) << k;
      EXPECT_EQ(s.tip, title) << k;
      EXPECT_NE(s.status.find("再生" + std::to_string(playing + 1) + "曲目"), std::string::npos)
          << s.status;
    }
  };
  draws({0, 100, 0});  // chatter: a modal dialog, left open
  finishSong();
  EXPECT_EQ(ladder, (std::vector<int>{1, 2, 3, 4, 5}));  // each end climbs one step
  EXPECT_EQ(jb.cassette().current(), 6);                 // song 2 + five more
}

TEST_F(PublishTest, TheCharactersStopIsPublishedWithItsOwnTurn) {
  songs(3);
  switchOn();
  jb.PlayOrResume();
  draws({0, 31, 0});  // the stop situation: a pause and a dialog left without modality
  finishSong();
  ASSERT_TRUE(jb.play().paused);
  EXPECT_TRUE(dialog.shown);
  EXPECT_TRUE(last().linkPlay);  // a pause still counts as playing
  EXPECT_TRUE(last().linkStop);
}

TEST_F(PublishTest, TheTenthStepUnderAnOuterShuffleDialogLeavesTheCassetteAsItWas) {
  songs(14);
  switchOn();
  jb.PlayOrResume();
  const std::vector<std::string> order = paths();
  bool opened = false;
  dialog.whileOpen = [&] {
    if (opened) return;
    opened = true;
    for (int k = 0; k < 10; ++k) finishSong();
  };
  draws({0, 0, 0});  // the shuffle situation, its dialog left for ten songs
  finishSong();
  EXPECT_EQ(pon.ignoreCount(), 10);
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  EXPECT_EQ(paths(), order);  // not shuffled
  EXPECT_FALSE(jb.cassette().modified());
  ASSERT_EQ(prompts.messages.size(), 1u);  // the narration alone
  EXPECT_EQ(prompts.messages[0].title, "TOVELA ナレーションシステム");
}

}  // namespace
}  // namespace tovela::fakes
