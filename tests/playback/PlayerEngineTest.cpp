// SPDX-License-Identifier: MIT
// Opening one song by its type: CD tracks, converted and copied songs, archive songs and
// paths relative to the cassette.
#include <gtest/gtest.h>

#include <algorithm>

#include "PlaybackCore.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

// Fixture used by every test here; data() names a file in the data folder under the fixture's
// temporary directory, where the tests expect Temp.mp3, Temp.mid and unpacked archive songs to
// land.
struct PlayerEngineTest : ::testing::Test, PlaybackCore<> {
  std::string data(const std::string& name) const { return dir.path() + "/data/" + name; }
};

// With no songs, Play(-1, 0) fails, and Stop on a stopped core makes no player call, so the fake's
// call log stays empty.
TEST_F(PlayerEngineTest, EmptyCassetteAndStopWhileStoppedTouchNothing) {
  EXPECT_FALSE(pb.Play(-1, 0));
  pb.Stop();
  EXPECT_TRUE(player.calls.empty());
}

// Index -1 picks song 0 of the two, the start of 42000 reaches the player unchanged as its raw
// position, and a plain .mid path opens as a file source.
TEST_F(PlayerEngineTest, MinusOneMeansTheFirstSongAndStartPositionIsUsed) {
  songs(2);
  ASSERT_TRUE(pb.Play(-1, 42000));
  EXPECT_EQ(player.fileName(), path(0));
  EXPECT_EQ(player.rawPosition(), 42000);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_EQ(player.sourceKind(), SourceKind::File);
}

// The fake refuses to open path(0): Play returns false, and the open is the last call recorded, so
// nothing is played after it.
TEST_F(PlayerEngineTest, FailedOpenReturnsFalseWithoutPlaying) {
  songs(1);
  player.unplayable.insert(path(0));
  EXPECT_FALSE(pb.Play(0, 0));
  EXPECT_EQ(player.calls.back(), "open " + path(0));
}

// A .cda path opens as a CD track; the asked start of 90000 is dropped for position 0, and no
// message is shown.
TEST_F(PlayerEngineTest, CdTrackPlaysFromItsStartWhateverStartWasAsked) {
  cassette().appendSong({"/cdrom/Track05.cda", "Five"});
  ASSERT_TRUE(pb.Play(0, 90000));
  EXPECT_EQ(player.sourceKind(), SourceKind::CdTrack);
  EXPECT_EQ(player.rawPosition(), 0);
  EXPECT_TRUE(prompts.messages.empty());
}

// "TrackAB" yields no track number, so Play fails before any player call and shows exactly one
// error box, whose text and title are compared exactly.
TEST_F(PlayerEngineTest, CdTrackWithoutNumberWarnsAndDoesNotStart) {
  cassette().appendSong({"/cdrom/TrackAB.cda", "AB"});
  EXPECT_FALSE(pb.Play(0, 0));
  EXPECT_TRUE(player.calls.empty());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "オーディオCDのトラックナンバーの取得に失敗しました。");
  EXPECT_EQ(prompts.messages[0].title, "TOVELA CDオーディオトラック認識エラー");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
}

// With requireExistingFiles the fake opens only files that exist; both slash styles of a path
// relative to the cassette's Music folder must reach Other/a.mid, compared as absolute paths so
// the written form does not matter.
TEST_F(PlayerEngineTest, RelativePathsResolveAgainstTheCassetteFolder) {
  player.requireExistingFiles = true;
  const std::string target = dir.write("Other/a.mid", "MThd");
  cassette().setFileName(dir.path() + "/Music/best.cas");
  for (const char* written : {"../Other/a.mid", "..\\Other\\a.mid"}) {
    SCOPED_TRACE(written);
    cassette().replace({{written, "a"}});
    ASSERT_TRUE(pb.Play(0, 0));
    EXPECT_EQ(fs::absolutePath(player.fileName()), fs::absolutePath(target));
  }
}

// A drive-letter path is not joined to the cassette folder: it reaches the player as written and,
// not existing here, fails.
TEST_F(PlayerEngineTest, DrivePathsStayAsWrittenAndFail) {
  player.requireExistingFiles = true;
  cassette().setFileName(dir.path() + "/best.cas");
  cassette().replace({{"C:\\Music\\a.mid", "a"}});
  EXPECT_FALSE(pb.Play(0, 0));
  EXPECT_EQ(player.fileName(), "C:\\Music\\a.mid");
}

// Two .rmp songs played in turn share one copy: the second overwrites Temp.mp3 with YDATA, while
// both sources keep their contents.
TEST_F(PlayerEngineTest, RiffMp3IsCopiedToOneTemporaryMp3) {
  cassette().replace({{dir.write("x.rmp", "XDATA"), "x"}, {dir.write("y.rmp", "YDATA"), "y"}});
  ASSERT_TRUE(pb.Play(0, 0));
  ASSERT_TRUE(pb.Play(1, 0));
  EXPECT_EQ(player.fileName(), data("Temp.mp3"));
  EXPECT_EQ(fs::readFile(data("Temp.mp3")).value_or(""), "YDATA");
  EXPECT_EQ(fs::readFile(path(0)).value_or(""), "XDATA");  // the songs themselves stay
  EXPECT_EQ(jb.play().tempPlayFile, data("Temp.mp3"));
}

// Song 0 leaves Temp.mp3 behind; playing a missing .rmp must remove it and never open it. Clearing
// the call log first makes the count cover only the second Play.
TEST_F(PlayerEngineTest, AMissingRiffMp3NeverPlaysTheCopyOfAnEarlierOne) {
  player.requireExistingFiles = true;
  cassette().replace({{dir.write("x.rmp", "XDATA"), "x"}, {dir.file("gone.rmp"), "gone"}});
  ASSERT_TRUE(pb.Play(0, 0));
  player.calls.clear();
  EXPECT_FALSE(pb.Play(1, 0));
  EXPECT_FALSE(fs::exists(data("Temp.mp3")));
  EXPECT_EQ(std::count(player.calls.begin(), player.calls.end(), "open " + data("Temp.mp3")), 0);
}

TEST_F(PlayerEngineTest, RecomposerSongIsConvertedIntoTempMidAndLeftUntouched) {
  player.requireExistingFiles = true;
  std::vector<std::pair<std::string, std::string>> conversions;
  steps.convertRecomposer = [&](const std::string& s, const std::string& t) {
    conversions.emplace_back(s, t);
    return fs::writeFileAtomic(t, "MThd") ? 1 : 0;
  };
  const std::string song = dir.write("Seq/a.rcp", "RCM-PC98V2.0");
  cassette().replace({{song, "a"}});
  ASSERT_TRUE(pb.Play(0, 0));
  ASSERT_EQ(conversions.size(), 1u);
  EXPECT_EQ(conversions[0], std::make_pair(song, data("Temp.mid")));
  EXPECT_EQ(player.fileName(), data("Temp.mid"));
  EXPECT_EQ(fs::readFile(song).value_or(""), "RCM-PC98V2.0");
}

// A stale Temp.mid is planted and the converter reports failure for a .g36 song; Play fails and
// the stale file is gone.
TEST_F(PlayerEngineTest, FailedConversionNeverPlaysAnEarlierTempMid) {
  player.requireExistingFiles = true;
  steps.convertRecomposer = [](const std::string&, const std::string&) { return 0; };
  dir.write("data/Temp.mid", "MThd-of-an-earlier-song");
  cassette().replace({{dir.write("b.g36", "COME ON MUSIC"), "b"}});
  EXPECT_FALSE(pb.Play(0, 0));
  EXPECT_FALSE(fs::exists(data("Temp.mid")));
}

TEST_F(PlayerEngineTest, ArchiveSongsAreUnpackedFirst) {
  std::vector<std::string> asked;
  // Stands in for the archive reader: unpacks "entry" data named after the entry.
  steps.extractArchiveSong = [&](const std::string& archivePath,
                                 std::string& temp) -> std::optional<std::string> {
    asked.push_back(archivePath);
    // Entry name is the text after the last slash or backslash, e.g. "x.mid" from
    // "*packs/a.zip\x.mid".
    const std::string name = archivePath.substr(archivePath.find_last_of("\\/") + 1);
    if (name.rfind("bad", 0) == 0) return std::nullopt;
    // Temp path becomes its own folder plus the entry name, so the first song unpacks to
    // data/x.mid.
    temp = PathPart(temp, PathPartKind::Folder) + "/" + name;
    fs::writeFileAtomic(temp, "DATA:" + name);
    return temp;
  };
  steps.convertRecomposer = [](const std::string&, const std::string& t) {
    return fs::writeFileAtomic(t, "MThd") ? 1 : 0;
  };
  cassette().setFileName(dir.path() + "/best.cas");
  cassette().replace({{"*packs/a.zip\\x.mid", "x"},
                      {"*" + dir.path() + "/a.zip\\s.rcp", "s"},
                      {"*" + dir.path() + "/a.zip\\m.rmp", "m"},
                      {"*" + dir.path() + "/a.zip\\bad.mid", "bad"}});

  ASSERT_TRUE(pb.Play(0, 0));
  // The relative archive "packs/a.zip" is resolved against the cassette folder before the reader
  // is asked.
  EXPECT_EQ(asked.back(), "*" + dir.path() + "/packs/a.zip\\x.mid");  // relative archive resolved
  EXPECT_EQ(player.fileName(), data("x.mid"));

  // A Recomposer entry is unpacked, converted into Temp.mid, and the unpacked s.rcp is then
  // removed.
  ASSERT_TRUE(pb.Play(1, 0));
  EXPECT_EQ(player.fileName(), data("Temp.mid"));
  EXPECT_FALSE(fs::exists(data("s.rcp")));  // the unpacked sequence is dropped after conversion

  // An .rmp entry is unpacked and then copied to Temp.mp3, which holds the unpacked data.
  ASSERT_TRUE(pb.Play(2, 0));
  EXPECT_EQ(player.fileName(), data("Temp.mp3"));
  EXPECT_EQ(fs::readFile(data("Temp.mp3")).value_or(""), "DATA:m.rmp");

  // Call count before the failing entry, so the check can show the failed unpack makes no player
  // call.
  const auto callsBefore = player.calls.size();
  EXPECT_FALSE(pb.Play(3, 0));  // nothing unpacked: nothing opened, no success reported
  EXPECT_EQ(player.calls.size(), callsBefore);
}

}  // namespace
}  // namespace tovela::fakes
