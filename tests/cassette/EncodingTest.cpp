// SPDX-License-Identifier: MIT
// Cassettes in either encoding keep every song name: the reading under which the songs exist
// wins where both readings are valid, bytes no encoding explains survive an open and the exit
// save byte for byte, and a song whose name on disk is raw Shift-JIS bytes plays after a save
// and a reopen.
#include <gtest/gtest.h>

#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "editing/Editing.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

struct Encoding : JukeboxFixture {
  // A one-song cassette file with these path bytes and title bytes, CR LF, no BOM.
  std::string cassetteBytes(const std::string& path, const std::string& title) {
    return path + "\r\n0\r\n0\r\n---\r\n" + title + "\r\n---\r\n3\r\n";
  }
  void open(const std::string& file) {
    prompts.openResults.push_back({file});
    jb.OpenCassetteFile();
  }
};

TEST_F(Encoding, AmbiguousBytesTakeTheReadingWhoseSongsExist) {
  struct Case {
    const char* name;
    std::string songOnDisk;    // created in the folder (UTF-8 name)
    std::string pathBytes;     // the path line as stored, relative
    std::string expectedPath;  // as the program reads it
  };
  const Case cases[] = {
      {"old CP932 half-width kana", "ﾃｽ.mid", "\xC3\xBD.mid", "ﾃｽ.mid"},
      {"hand-written UTF-8 accents", "Beyoncé.mp3", "Beyonc\xC3\xA9.mp3", "Beyoncé.mp3"},
      {"neither exists: CP932", "", "\xC3\xBD.mid", "ﾃｽ.mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jb.StopAndReset();
    cassette().clear();
    jb.BecomeNewCassette();
    TempDir folder;
    if (!c.songOnDisk.empty()) folder.write(c.songOnDisk, "x");
    const std::string cas = folder.write("a.cas", cassetteBytes(c.pathBytes, "t"));
    open(cas);
    ASSERT_EQ(jb.cassette().count(), 1);
    EXPECT_EQ(jb.cassette().song(0).path, c.expectedPath);
  }
}

TEST_F(Encoding, BytesNoEncodingExplainsSurviveAnOpenAndTheExitSave) {
  TempDir folder;
  // 81 7F is no CP932 character; the rest of the file is CP932.
  const std::string original = cassetteBytes("/m/\x81\x7F\x95\x5C.mid", "\x8B\xC8");
  const std::string cas = folder.write("odd.cas", original);
  open(cas);
  ASSERT_EQ(jb.cassette().count(), 1);
  EXPECT_EQ(jb.cassette().song(0).title, "曲");
  jb.PauseOrStop();  // stopped: the index and position lines read as written
  jb.PauseOrStop();
  ASSERT_TRUE(jb.files().FormCloseQuery());
  EXPECT_EQ(*fs::readFile(cas), original);
}

TEST_F(Encoding, ASongNamedInRawShiftJisPlaysAfterASaveAndAReopen) {
  player.requireExistingFiles = true;
  TempDir folder;
  const std::string song =
      folder.write("\x83\x65\x83\x58.mid", "MThd");  // "テス.mid" in CP932 bytes
  jb.DropFiles({folder.path()});
  ASSERT_EQ(jb.cassette().count(), 1);
  jb.Select(0);
  jb.PlayOrResume();
  EXPECT_TRUE(jb.play().playing);
  jb.PauseOrStop();
  jb.PauseOrStop();
  prompts.saveResults = {folder.file("songs")};
  jb.SaveCassetteAs();

  // The file is CP932 text: reopened, the path reads "テス.mid", which the disk does not
  // have under that name; the song still plays from its raw-byte name.
  Jukebox& next = jb;
  cassette().clear();
  open(folder.file("songs.cas"));
  ASSERT_EQ(next.cassette().count(), 1);
  EXPECT_EQ(PathPart(next.cassette().song(0).path, PathPartKind::Name), "テス.mid");
  EXPECT_TRUE(next.play().playing);
  EXPECT_EQ(player.fileName(), song);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
