// SPDX-License-Identifier: MIT
// The character's skip point on the real media engine (null sinks): the song in play ends
// at the armed percentage, the next one starts, and the turn remarks on it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CompanionFakes.h"
#include "SongWriters.h"
#include "platform/media/GstMediaPlayer.h"

namespace tovela::fakes {
namespace {

struct SkipPointEngineTest : ::testing::Test, FakeCore<media::GstMediaPlayer> {
  SkipPointEngineTest() : FakeCore(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000}) {
    jb.character().attach(&dialog, &host);
    dialog.companion = &jb.character();
  }
  void TearDown() override {
    jb.playback().Stop();
    jb.playback().ResetPlayState();
  }
  FakeDialog dialog;
  FakeHost host;
};

TEST_F(SkipPointEngineTest, ASongEndsAtThirtyPercentAndTheTurnRemarksOnIt) {
  cassette().replace(
      {{dir.write("a.wav", WavTone(4000)), "a"}, {dir.write("b.wav", WavTone(4000)), "b"}});
  companion().enabled = true;
  companion().skipPoint = 30;
  random.values = {90, 3};  // the turn's draw, then the remark's
  jb.PlayOrResume();
  ASSERT_TRUE(jb.play().playing) << player.lastErrorText();

  // The first song's position read just before each tick.
  std::int64_t beforeLast = 0, lastOfFirst = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (jb.cassette().current() == 0 && std::chrono::steady_clock::now() < limit) {
    std::int64_t pos = 0;
    if (player.position(pos)) {
      beforeLast = lastOfFirst;
      lastOfFirst = pos;
    }
    jb.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(jb.cassette().current(), 1) << "the first song was not cut short";
  // Cut by the first tick that found it at 30 % of its 4 s, well before its end.
  EXPECT_LT(beforeLast, 1200);
  EXPECT_GE(lastOfFirst, 1150);
  EXPECT_LT(lastOfFirst, 3600);
  EXPECT_EQ(player.fileName(), jb.cassette().song(1).path);
  EXPECT_EQ(jb.companion().skipPoint, 100);
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].reply, "寝ろ");

  // The next song is not cut: it is still playing past its 30 %.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (std::chrono::steady_clock::now() < later) {
    jb.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_GE(jb.position(), 40);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
