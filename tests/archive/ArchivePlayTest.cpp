// SPDX-License-Identifier: MIT
// A song packed in each kind of archive is dropped on the jukebox, listed under its archive
// path and played on the real engine (null sinks) from the unpacked temporary file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ArchiveWriters.h"
#include "FakeCore.h"
#include "SongWriters.h"
#include "core/Jukebox.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"
#include "platform/media/GstMediaPlayer.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

bool run(const std::string& command) {
  return std::system(("timeout 30 sh -c \"" + command + "\" >/dev/null 2>&1").c_str()) == 0;
}

TEST(ArchivePlay, OneSongFromEachKindPlays) {
  TempDir src;
  const std::string wav = WavTone(400);
  src.write("in/曲.wav", wav);
  src.write("in/readme.txt", "not a song");
  ASSERT_TRUE(run("cd '" + src.file("in") + "' && zip -q -X ../songs.zip readme.txt 曲.wav"));
  ASSERT_TRUE(run("cd '" + src.file("in") + "' && gcab -z -c ../songs.cab readme.txt 曲.wav"));
  // LZH and RAR headers carry the name in Shift-JIS, as Japanese archivers write it.
  const std::string sjisName = "\x8B\xC8.wav";
  src.write("songs.lzh", testarchive::lzh({{"readme.txt", "x"}, {sjisName, wav}}, 1));
  src.write("songs.rar", testarchive::storedRar4({{"readme.txt", "x"}, {sjisName, wav}}));

  FakeCore<media::GstMediaPlayer> core(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000});
  Jukebox& jb = core.jb;
  auto& player = core.player;
  auto& prompts = core.prompts;

  const std::vector<std::string> archives = {src.file("songs.zip"), src.file("songs.cab"),
                                             src.file("songs.lzh"), src.file("songs.rar")};
  jb.DropFiles(archives);
  ASSERT_EQ(jb.cassette().count(), 4) << (prompts.messages.empty() ? "" : prompts.messages[0].text);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(archives[static_cast<std::size_t>(i)]);
    EXPECT_EQ(jb.cassette().songs()[static_cast<std::size_t>(i)].path,
              "*" + archives[static_cast<std::size_t>(i)] + "\\曲.wav");
    EXPECT_EQ(jb.cassette().songs()[static_cast<std::size_t>(i)].title, "曲.wav");
    jb.playback().Stop();
    jb.Select(i);
    jb.playback().StartAndFollow(i, 0);
    ASSERT_TRUE(jb.play().playing) << player.lastErrorText();
    EXPECT_EQ(player.fileName(), jb.paths().dataDir + "/曲.wav");
    EXPECT_EQ(*fs::readFile(player.fileName()), wav);
  }
  jb.playback().Stop();
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
