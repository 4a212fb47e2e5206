// SPDX-License-Identifier: MIT
// The sequencing core driving the real media engine on null sinks, on songs the tests
// write: the 50 ms tick notices each end and starts the next song.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "FakeCore.h"
#include "SongWriters.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/media/GstMediaPlayer.h"
#include "platform/midi/Sequencer.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

struct RealEngineTest : ::testing::Test, FakeCore<media::GstMediaPlayer> {
  RealEngineTest() : FakeCore(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000}) {}
  Playback& pb = jb.playback();
  std::vector<int> order;  // the songs started, in order

  void TearDown() override {
    pb.Stop();
    pb.ResetPlayState();
  }

  // Runs the 50 ms timer in real time until done() or the time limit.
  bool runUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      pb.TimerTimer();
      if (jb.play().playing && (order.empty() || order.back() != jb.cassette().current()))
        order.push_back(jb.cassette().current());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(RealEngineTest, ASongEndsAndTheNextBegins) {
  cassette().replace(
      {{dir.write("a.wav", WavTone(700)), "a"}, {dir.write("b.wav", WavTone(3000)), "b"}});
  jb.PlayOrResume();
  ASSERT_TRUE(jb.play().playing) << player.lastErrorText();
  const bool moved = runUntil(
      [&] {
        std::int64_t pos = 0;
        return jb.cassette().current() == 1 && player.position(pos) && pos > 100;
      },
      8000);
  EXPECT_TRUE(moved);
  EXPECT_EQ(player.fileName(), jb.cassette().songs()[1].path);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(RealEngineTest, ThreeSongCassettePlaysThroughToTheFirstAgain) {
  // Relative paths, as the path converter writes them, resolved against the cassette.
  dir.write("songs/one.wav", WavTone(600));
  const bool midi = !midi::findSoundFont().empty();
  if (midi) {
    dir.write("songs/two.mid", MidiTune(2));
  } else {
    dir.write("songs/two.wav", WavTone(600));  // no SoundFont here: MIDI songs cannot play
  }
  dir.write("songs/three.wav", WavTone(600));
  cassette().setFileName(dir.path() + "/list.cas");
  cassette().replace({{"songs/one.wav", "one"},
                      {midi ? "songs\\two.mid" : "songs\\two.wav", "two"},
                      {"songs/three.wav", "three"}});
  jb.PlayOrResume();
  ASSERT_TRUE(jb.play().playing) << player.lastErrorText();
  const bool looped = runUntil([&] { return order.size() >= 4; }, 15000);
  EXPECT_TRUE(looped);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(RealEngineTest, AMissingSongIsSkippedUnderTheSkipPolicy) {
  settings().deleteFileOnError = 1;
  cassette().replace({{dir.write("a.wav", WavTone(500)), "a"},
                      {dir.file("gone.wav"), "gone"},
                      {dir.write("c.wav", WavTone(3000)), "c"}});
  jb.PlayOrResume();
  EXPECT_TRUE(runUntil([&] { return jb.cassette().current() == 2; }, 8000));
  EXPECT_EQ(jb.cassette().count(), 3);
  EXPECT_TRUE(prompts.messages.empty());
}

// A file that is not a SoundFont, put where the chosen one was: the MIDI songs fail for the
// synthesizer's sake, never their own; none is removed, skipped or offered for deletion.
TEST_F(RealEngineTest, AFileThatIsNoSoundFontLeavesTheMidiSongsInTheCassette) {
  const std::string font = dir.write("broken.sf2", "this is not a SoundFont\n");
  settings().soundFont = font;
  player.setSoundFont(font);
  const std::vector<Song> songs = {{dir.write("a.wav", WavTone(300)), "a"},
                                   {dir.write("b.mid", MidiTune(2)), "b"},
                                   {dir.write("c.mid", MidiTune(2)), "c"}};
  for (int policy : {0, 1, 2}) {
    SCOPED_TRACE(policy);
    settings().deleteFileOnError = policy;
    cassette().replace(songs);
    prompts.messages.clear();
    jb.PlayOrResume();
    ASSERT_TRUE(jb.play().playing) << player.lastErrorText();
    EXPECT_TRUE(runUntil([&] { return !jb.play().playing; }, 10000));
    EXPECT_EQ(jb.cassette().songs(), songs);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find(font), std::string::npos) << prompts.messages[0].text;
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
  }
}

}  // namespace
}  // namespace tovela::fakes
