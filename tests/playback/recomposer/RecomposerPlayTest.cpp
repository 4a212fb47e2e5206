// SPDX-License-Identifier: MIT
// A Recomposer song added to the jukebox gets the title of its converted MIDI file and plays
// on the real engine (null sinks) from "Temp.mid"; the song file itself stays untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeCore.h"
#include "RcpBuilder.h"
#include "core/Jukebox.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "platform/media/GstMediaPlayer.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

TEST(RecomposerPlay, AddedSongHasItsTitleAndPlays) {
  TempDir dir;
  tovela::testing::RcpBuilder b(recomposer::Layout::V2);
  b.title = *text::toCp932("レコンポーザの曲");
  auto& t = b.track(0);
  t.events = {b.note(60, 48, 40), b.note(64, 48, 40), b.note(67, 48, 40)};
  // The extension says v3; the content is v2: the signature decides.
  const std::string song = dir.write("songs/tune.G36", b.build());
  const std::string original = *fs::readFile(song);

  FakeCore<media::GstMediaPlayer> core(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000});
  Jukebox& jb = core.jb;
  auto& player = core.player;
  auto& prompts = core.prompts;

  jb.DropFiles({song});
  ASSERT_EQ(jb.cassette().count(), 1);
  EXPECT_EQ(jb.cassette().songs()[0].title, "レコンポーザの曲");

  jb.Select(0);
  jb.playback().StartAndFollow(0, 0);
  ASSERT_TRUE(jb.play().playing) << player.lastErrorText();
  EXPECT_EQ(player.fileName(), jb.paths().dataDir + "/Temp.mid");
  std::int64_t length = 0;
  // The engine opens the song in the background: its length is known once it is ready.
  for (int i = 0; i < 250 && !player.length(length); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.poll();
  }
  ASSERT_TRUE(player.length(length));
  // Three notes a quarter apart at 120 BPM; the song ends with the last note's gate (40/48).
  EXPECT_NEAR(static_cast<double>(length), 2 * 500.0 + 40.0 / 48 * 500.0, 20.0);
  jb.playback().Stop();
  EXPECT_EQ(*fs::readFile(song), original);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
