// SPDX-License-Identifier: MIT
// A cassette converted by hensuke and moved together with its songs to another folder still
// plays every song: the converter on the command line, then the jukebox core on the real
// engine (null sinks).
#include <gtest/gtest.h>

#include <filesystem>

#include "CassetteWriter.h"
#include "FakeCore.h"
#include "Process.h"
#include "SongWriters.h"
#include "cassette/CassetteCommands.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "platform/media/GstMediaPlayer.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

TEST(MovedCassette, ConvertedCassettePlaysEverySongAfterTheMove) {
  TempDir dir;
  const std::string before = dir.path() + "/旧フォルダ表";
  const std::string after = dir.path() + "/新しい場所";
  // Songs beside the cassette, in a sibling folder and in a Japanese-named one.
  std::vector<std::string> songs = {dir.write("旧フォルダ表/cas/a.wav", WavTone(300)),
                                    dir.write("旧フォルダ表/music/表/b.mid", MidiTune(1)),
                                    dir.write("旧フォルダ表/music/c.wav", WavTone(300))};
  const std::string cas = before + "/cas/テープ.cas";
  ASSERT_TRUE(WriteCassette(cas, CassetteLines(songs, {"A", "B", "C"})));

  Child hensuke({HENSUKE_HARNESS, cas}, EnvironmentWith({{"QT_QPA_PLATFORM", "offscreen"}}));
  ASSERT_EQ(hensuke.wait(30s), 0);
  auto converted = *fs::readTextLines(cas);
  EXPECT_EQ(converted[0], "a.wav");
  EXPECT_EQ(converted[1], "../music/表/b.mid");
  EXPECT_EQ(converted[2], "../music/c.wav");

  std::filesystem::rename(before, after);

  FakeCore<media::GstMediaPlayer> core(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000});
  Jukebox& jb = core.jb;
  auto& player = core.player;
  auto& prompts = core.prompts;
  jb.files().CasOpen(CasOpenMode::Named, after + "/cas/テープ.cas");
  ASSERT_EQ(jb.cassette().count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    jb.playback().Stop();
    jb.Select(i);
    jb.playback().StartAndFollow(i, 0);
    EXPECT_TRUE(jb.play().playing) << player.lastErrorText();
    EXPECT_EQ(jb.cassette().current(), i);
    EXPECT_TRUE(player.fileName().rfind(after, 0) == 0) << player.fileName();
  }
  jb.playback().Stop();
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
