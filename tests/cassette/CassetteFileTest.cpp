// SPDX-License-Identifier: MIT
#include "JukeboxFixture.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

using namespace tovela;
using tovela::fakes::JukeboxFixture;

namespace {
// kVersion is shown for files not in the cassette layout, and kFailed for files in the layout
// whose lines do not add up.
const char* kVersion =
    "カセットファイルのバージョンが合いません。\nカセットファイルを読み込むことができません。";
const char* kFailed = "カセットファイルを読み込みに失敗しました。";
}  // namespace

// Seven lines: the path, the index line, the position line, "---", the title, "---", and a last
// line equal to the number of lines before the first "---" (here 3). Lines end in CRLF, and text
// that fits CP932 is written in CP932.
TEST_F(JukeboxFixture, OneSongIsWrittenAsSevenCp932Lines) {
  addSongs({{"C:\\音楽\\表.mid", "表の曲"}});
  jb.Select(0);
  std::string file = dir.file("one.cas");
  ASSERT_TRUE(jb.AddFooter(file));
  std::string expected =
      *text::toCp932("C:\\音楽\\表.mid\r\n0\r\n0\r\n---\r\n表の曲\r\n---\r\n3\r\n");
  EXPECT_EQ(*fs::readFile(file), expected);
}

// With no songs, AddFooter reports success but leaves an existing file untouched.
TEST_F(JukeboxFixture, EmptyCassetteWritesNothing) {
  std::string file = dir.write("keep.cas", "old");
  EXPECT_TRUE(jb.AddFooter(file));
  EXPECT_EQ(*fs::readFile(file), "old");
}

TEST_F(JukeboxFixture, WriteThenReadGivesTheSameCassette) {
  addSongs(
      {{"/m/表/a.mid", "Ａ"}, {"/m/b.wav", "b  "}, {"/m/😀/c.mp3", "emoji 😀"}, {"rel/d.mid", "d"}});
  jb.Select(2);
  std::string file = dir.file("x.cas");
  ASSERT_TRUE(jb.AddFooter(file));
  // A path outside CP932 makes the file UTF-8 with a byte-order mark.
  EXPECT_EQ(fs::readFile(file)->substr(0, 3), "\xEF\xBB\xBF");

  // The cassette is cleared before the Replace read, so equal songs prove the round trip,
  // including the trailing spaces in "b  " and the relative path.
  auto before = jb.cassette().songs();
  cassette().clear();
  auto lines = jb.LoadCassetteLines(file);
  ASSERT_TRUE(lines);
  ASSERT_TRUE(jb.ReadFooter(*lines, ReadMode::Replace));
  EXPECT_EQ(jb.cassette().songs(), before);
  EXPECT_EQ(jb.cassette().pathSelection(), 2);
  EXPECT_EQ(jb.cassette().fileSelection(), 2);
  EXPECT_TRUE(prompts.messages.empty());
}

// Song 2 is playing at 83000 while row 0 is selected. The index and position lines hold the
// playing song's values, and reading selects that song.
TEST_F(JukeboxFixture, PlayingSongAndPositionAreStoredAndResumed) {
  addSongs({{"/a.mid", "a"}, {"/b.mid", "b"}, {"/c.mid", "c"}});
  ASSERT_TRUE(player.open("/c.mid", SourceKind::File));
  player.play();
  player.advance(83000);
  playState().playing = true;
  cassette().setCurrent(2);
  jb.Select(0);
  auto lines = jb.CassetteLines();
  EXPECT_EQ(lines[3], "2");
  EXPECT_EQ(lines[4], "83000");

  // With cassette (tape) mode on, the start position comes from the file and the player position
  // 40 is kept; with it off, both are 0.
  for (bool tape : {true, false}) {
    settings().cassette = tape;
    position() = 40;
    ASSERT_TRUE(jb.ReadFooter(lines, ReadMode::Replace));
    EXPECT_EQ(jb.cassette().pathSelection(), 2);
    EXPECT_EQ(jb.play().startPosition, tape ? 83000 : 0);
    EXPECT_EQ(jb.position(), tape ? 40 : 0);
  }
}

TEST_F(JukeboxFixture, ReaderHandlesLayoutVariants) {
  // selection is the expected pathSelection, with -1 meaning no row, and start is the expected
  // play().startPosition. In every case the last line equals the number of lines before the first
  // "---", counting blank ones, except the empty form, whose last line is 0.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Song> songs;
    int selection;
    std::int64_t start;
  } cases[] = {
      {"empty form", {"-1", "0", "---", "---", "0"}, {}, -1, 0},
      {"short file sets selection and position", {"5", "1200"}, {}, -1, 1200},
      {"blank lines dropped, trailing spaces kept",
       {"/a.mid", "   ", "/b.mid ", "1", "10", "---", "A", "", "B ", "---", "5"},
       {{"/a.mid", "A"}, {"/b.mid ", "B "}},
       1,
       10},
      {"index outside selects row 0",
       {"/a.mid", "9", "0", "---", "A", "---", "3"},
       {{"/a.mid", "A"}},
       0,
       0},
      {"negative index selects row 0",
       {"/a.mid", "-1", "0", "---", "A", "---", "3"},
       {{"/a.mid", "A"}},
       0,
       0},
      {"fewer titles than paths: file names fill in",
       {"/x/a.mid", "/x/b.mid", "0", "0", "---", "A", "---", "3"},
       {{"/x/a.mid", "A"}, {"/x/b.mid", "b.mid"}},
       0,
       0},
      {"a title of --- ends the titles",
       {"/x/a.mid", "/x/b.mid", "0", "0", "---", "---", "B", "---", "4"},
       {{"/x/a.mid", "a.mid"}, {"/x/b.mid", "b.mid"}},
       0,
       0},
      {"blank title keeps the later titles on their songs",
       {"/x/a.mid", "/x/b.mid", "0", "0", "---", "  ", "B", "---", "4"},
       {{"/x/a.mid", "a.mid"}, {"/x/b.mid", "B"}},
       0,
       0},
      {"LF-only and old paths",
       {"C:\\m\\a.mid", "0", "0", "---", "a", "---", "3"},
       {{"C:\\m\\a.mid", "a"}},
       0,
       0},
      {"blank lines at different places in the two sections: the rest pair in order",
       {"/x/a.mid", "", "/x/b.mid", "0", "0", "---", "A", "B", "", "---", "5"},
       {{"/x/a.mid", "A"}, {"/x/b.mid", "B"}},
       0,
       0},
  };
  // Each case is read with Replace into the same jukebox, so it replaces whatever the case before
  // loaded.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(jb.ReadFooter(c.lines, ReadMode::Replace));
    EXPECT_EQ(jb.cassette().songs(), c.songs);
    EXPECT_EQ(jb.cassette().pathSelection(), c.selection);
    EXPECT_EQ(jb.play().startPosition, c.start);
    EXPECT_TRUE(prompts.messages.empty());
  }
}

// Songs whose file names cannot be a title line (a path ending in a separator names no file,
// a file named "---" would end the titles) keep their titles, and every other song its own,
// through a save and a reopen.
TEST_F(JukeboxFixture, OddPathsKeepEveryTitleOnItsSongThroughASaveAndAReopen) {
  // With no title reader, titles are the file names. "/m/x/" names no file, so its title is the
  // whole path. "---" would end the titles, so it gets a full-width space appended.
  jb.SetTitleReader(nullptr);  // titles are the file names
  jb.editing().AddBatch({"/m/a.mid", "/m/x/", "---", "/m/c.mid"});
  const auto added = jb.cassette().songs();
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[1].title, "/m/x/");
  EXPECT_EQ(added[2].title, "---　");
  const std::string file = dir.file("odd.cas");
  ASSERT_TRUE(jb.AddFooter(file));
  auto lines = jb.LoadCassetteLines(file);
  ASSERT_TRUE(lines);
  ASSERT_TRUE(jb.ReadFooter(*lines, ReadMode::Replace));
  EXPECT_EQ(jb.cassette().songs(), added);
}

TEST_F(JukeboxFixture, DamagedFilesGiveAMessageAndLoadNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* message;
  } cases[] = {
      {"plain list of paths", {"/a", "/b", "/c", "/d", "/e", "/f"}, kVersion},
      {"count not a number", {"/a.mid", "0", "0", "---", "A", "---", "x"}, kFailed},
      {"count too large", {"/a.mid", "0", "0", "---", "A", "---", "99"}, kFailed},
      {"count negative", {"/a.mid", "0", "0", "---", "A", "---", "-4"}, kFailed},
      {"count off by one", {"/a.mid", "/b.mid", "0", "0", "---", "A", "B", "---", "3"}, kFailed},
      {"empty file (replace reads its index line)", {}, kFailed},
      {"short garbage", {"\x01\x02", "zz"}, kFailed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.messages.clear();
    // The old song lets the size check tell that Append kept it and Replace dropped it.
    cassette().replace({{"/old.mid", "old"}});
    // Short files are only read for their index and position lines, which replace mode needs.
    ReadMode mode = c.lines.size() <= 5 ? ReadMode::Replace : ReadMode::Append;
    EXPECT_FALSE(jb.ReadFooter(c.lines, mode));
    EXPECT_EQ(jb.cassette().songs().size(), mode == ReadMode::Append ? 1u : 0u);  // nothing added
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, c.message);
    EXPECT_EQ(prompts.messages[0].title, "TOVELA エラー");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  }
}

// A bad index line still loads the songs, but the read returns false and shows kFailed.
TEST_F(JukeboxFixture, BadIndexLineKeepsTheSongsAndReports) {
  EXPECT_FALSE(jb.ReadFooter({"/a.mid", "x", "0", "---", "A", "---", "3"}, ReadMode::Replace));
  EXPECT_EQ(jb.cassette().songs(), (std::vector<Song>{{"/a.mid", "A"}}));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, kFailed);
}

TEST_F(JukeboxFixture, RandomBytesNeverCrashTheReader) {
  std::string bytes;
  // Since 7919 is odd, (7919 * i + 13) % 256 visits every byte value once in each run of 256
  // values of i, so the 4096 bytes cover every value 16 times. The read's result is ignored; the
  // test only checks that there is no crash and no songs.
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 256));
  std::string file = dir.write("noise.cas", bytes);
  auto lines = jb.LoadCassetteLines(file);
  ASSERT_TRUE(lines);
  jb.ReadFooter(*lines, ReadMode::Replace);
  EXPECT_EQ(jb.cassette().songs().size(), 0u);
}

TEST_F(JukeboxFixture, BatchFormAndAppend) {
  addSongs({{"/old.mid", "old"}});
  jb.Select(0);
  // The two zeros become the index and position lines. The last line, 4, counts the two paths and
  // those two lines before the first "---".
  const auto batch = EncodeCassette({{"/n/a.mid", "a.mid"}, {"/n/b.wav", "b.wav"}}, 0, 0);
  EXPECT_EQ(batch, (std::vector<std::string>{"/n/a.mid", "/n/b.wav", "0", "0", "---", "a.mid",
                                             "b.wav", "---", "4"}));
  ASSERT_TRUE(jb.ReadFooter(batch, ReadMode::Append));
  EXPECT_EQ(titles(), (std::vector<std::string>{"old", "a.mid", "b.wav"}));
  EXPECT_EQ(jb.cassette().pathSelection(), 0);  // append leaves the selection alone

  // An empty batch.
  EXPECT_EQ(EncodeCassette({}, 0, 0), (std::vector<std::string>{"0", "0", "---", "---", "2"}));
}

// The extension rule applies to the file written: ".txt" gets ".cas" appended and ".bak" is kept.
// A missing folder gives the create error with the full path.
TEST_F(JukeboxFixture, FileNameRuleAndWriteFailures) {
  addSongs({{"/a.mid", "a"}});
  ASSERT_TRUE(jb.AddFooter(dir.file("list.txt")));
  EXPECT_TRUE(fs::exists(dir.file("list.txt.cas")));
  ASSERT_TRUE(jb.AddFooter(dir.file("x.bak")));
  EXPECT_TRUE(fs::exists(dir.file("x.bak")));

  EXPECT_FALSE(jb.AddFooter(dir.file("missing/folder/a.cas")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "ファイル " + dir.file("missing/folder/a.cas") + " を作成できません");

  // A second message now exists, so back() checks the open error for the missing file.
  EXPECT_FALSE(jb.LoadCassetteLines(dir.file("gone.cas")));
  EXPECT_EQ(prompts.messages.back().text, "ファイル " + dir.file("gone.cas") + " は開けません");
}

TEST_F(JukeboxFixture, ReadsOldCp932FilesWithAnyLineEnd) {
  // CR, LF and CRLF are mixed in one CP932 file with no final line end. Every kind splits a line,
  // and the path still splits at the backslash after 表, whose second CP932 byte is 0x5C.
  std::string body = *text::toCp932("C:\\音楽\\表\\曲.mid\r0\n0\r\n---\n曲名\r\n---\r\n3");
  std::string file = dir.write("old.cas", body);
  auto lines = jb.LoadCassetteLines(file);
  ASSERT_TRUE(lines);
  ASSERT_TRUE(jb.ReadFooter(*lines, ReadMode::Replace));
  ASSERT_EQ(jb.cassette().songs().size(), 1u);
  EXPECT_EQ(jb.cassette().songs()[0].path, "C:\\音楽\\表\\曲.mid");
  EXPECT_EQ(PathPart(jb.cassette().songs()[0].path, PathPartKind::Name), "曲.mid");
  EXPECT_EQ(jb.cassette().songs()[0].title, "曲名");
}
