#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveWriters.h"
#include "Fakes.h"
#include "archive/ArchiveSource.h"
#include "platform/FileUtil.h"

namespace tovela {
namespace {

using fakes::FakePrompts;
using fakes::TempDir;
using testarchive::Member;

const std::string kNoSongMessage =
    "このアーカイブファイルには、TOVELAが再生可能な曲ファイルが含まれていません。\n";

// "表.mid" in CP932: the second byte of 表 is the backslash byte.
const std::string kHyouCp932 = "\x95\x5C.mid";
const std::string kHyouUtf8 = "表.mid";

std::string songBytes(const std::string& seed) {
  std::string s = "MThd" + seed;
  for (int i = 0; i < 300; ++i) s += static_cast<char>((i * 7 + seed.size()) & 0xFF);
  return s;
}

// Runs a command under a time limit; true when it exited 0.
bool run(const std::string& command) {
  return std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A data folder and the temporary play file in it.
struct Player {
  TempDir data;
  std::string tempPlayFile = data.file("Temp.mid");
};

TEST(ArchiveFileOf, SplitsFromTheRight) {
  struct Case {
    std::string path, file, entry;
  };
  const std::vector<Case> cases = {
      {"*D:\\x\\y.rar\\dir\\best.of\\z.wav", "D:\\x\\y.rar", "dir\\best.of\\z.wav"},
      {"*/m/pack.lzh\\sub/b.mp3", "/m/pack.lzh", "sub/b.mp3"},
      {"*/m/Pack.Zip\\a.mid", "/m/Pack.Zip", "a.mid"},
      {"*/m/old.zip/inner.cab\\c.mid", "/m/old.zip/inner.cab", "c.mid"},
      {"*/m/pack.zip\\../../x.mid", "/m/pack.zip", "../../x.mid"},
      {"/m/pack.lzh\\a.mid", "", ""},  // no "*": not an archive path
      {"*/m/songs\\a.mid", "", ""},    // no archive extension anywhere
      {"*", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ArchiveFileOf(c.path), c.file);
    EXPECT_EQ(ArchiveEntryOf(c.path), c.entry);
  }
  EXPECT_EQ(MakeArchivePath("/m/p.lzh", "sub/b.mp3"), "*/m/p.lzh\\sub/b.mp3");
}

// An entry whose folder carries an archive extension still belongs to the archive on disk.
TEST(ArchiveFileOf, PrefersTheArchiveThatExists) {
  TempDir dir;
  const std::string song = songBytes("in");
  const std::string zip = dir.write("pack.zip", testarchive::storedZip({{"old.lzh/a.mid", song}}));
  std::vector<std::string> batch;
  ASSERT_EQ(GetFileList(zip, batch), 1u);
  EXPECT_EQ(ArchiveFileOf(batch[0]), zip);
  EXPECT_EQ(ArchiveEntryOf(batch[0]), "old.lzh/a.mid");
  Player p;
  auto out = ExtractArchiveSong(batch[0], p.tempPlayFile);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(fs::readFile(*out), song);
}

// One archive of each kind holding a song, a text file and a song in a folder: the listing
// keeps archive order and drops what is not a song; one entry unpacks byte for byte.
TEST(ArchiveSource, ListsAndUnpacksEveryKind) {
  TempDir src;
  const std::string a = songBytes("a"), b = songBytes("bb");
  src.write("in/a.mid", a);
  src.write("in/notes.txt", "text");
  src.write("in/sub/b.mp3", b);
  src.write("in/list.cas", "cassette");

  struct Kind {
    std::string name;
    std::string file;
    std::vector<std::string> songs;
  };
  std::vector<Kind> kinds;

  const std::string in = "'" + src.file("in") + "'";
  ASSERT_TRUE(
      run("sh -c \"cd " + in + " && zip -q -X ../cmd.zip a.mid notes.txt sub/b.mp3 list.cas\""));
  kinds.push_back({"zip command", src.file("cmd.zip"), {"a.mid", "sub/b.mp3"}});
  ASSERT_TRUE(run("sh -c \"cd " + in + " && gcab -c ../plain.cab a.mid notes.txt sub/b.mp3\""));
  kinds.push_back({"cab", src.file("plain.cab"), {"a.mid", "sub/b.mp3"}});
  ASSERT_TRUE(run("sh -c \"cd " + in + " && gcab -z -c ../mszip.cab a.mid notes.txt sub/b.mp3\""));
  kinds.push_back({"cab mszip", src.file("mszip.cab"), {"a.mid", "sub/b.mp3"}});

  const std::vector<Member> members = {
      {"a.mid", a}, {"notes.txt", "text"}, {"sub/b.mp3", b}, {"list.cas", "cassette"}};
  for (int level : {0, 1, 2}) {
    const std::string name = "l" + std::to_string(level) + ".LZH";
    src.write(name, testarchive::lzh(members, level));
    kinds.push_back({"lzh level " + std::to_string(level), src.file(name), {"a.mid", "sub/b.mp3"}});
  }
  src.write("stored.rar", testarchive::storedRar4(members));
  kinds.push_back({"rar 4 stored", src.file("stored.rar"), {"a.mid", "sub/b.mp3"}});

  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> batch = {"/earlier.mid"};
    FakePrompts prompts;
    ReadArchive(k.file, batch, prompts);
    std::vector<std::string> expected = {"/earlier.mid"};
    for (const auto& s : k.songs) expected.push_back("*" + k.file + "\\" + s);
    EXPECT_EQ(batch, expected);
    EXPECT_TRUE(prompts.messages.empty());

    Player p;
    auto out = ExtractArchiveSong(batch.at(2), p.tempPlayFile);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, p.data.file("b.mp3"));
    EXPECT_EQ(p.tempPlayFile, *out);
    EXPECT_EQ(fs::readFile(*out), b);
    struct stat st {};
    ASSERT_EQ(stat(out->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The next song replaces the first unpacked file.
    out = ExtractArchiveSong(batch.at(1), p.tempPlayFile);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(fs::readFile(*out), a);
    EXPECT_EQ(filesIn(p.data.path()), std::vector<std::string>{"a.mid"});
  }
}

TEST(ArchiveSource, ShiftJisNamesAreDecoded) {
  TempDir src;
  const std::string song = songBytes("sjis");
  struct Kind {
    std::string name, file, entry;
  };
  const std::string inFolder = "表/" + kHyouUtf8;
  const std::vector<Kind> kinds = {
      {"lzh level 0", src.write("n0.lzh", testarchive::lzh({{kHyouCp932, song}}, 0)), kHyouUtf8},
      {"lzh level 1", src.write("n1.lzh", testarchive::lzh({{kHyouCp932, song}}, 1)), kHyouUtf8},
      {"lzh level 2", src.write("n2.lzh", testarchive::lzh({{"\x95\x5C/" + kHyouCp932, song}}, 2)),
       inFolder},
      {"old zip", src.write("old.zip", testarchive::storedZip({{kHyouCp932, song}})), kHyouUtf8},
      {"utf-8 zip", src.write("new.zip", testarchive::storedZip({{kHyouUtf8, song}}, true)),
       kHyouUtf8},
      // Raw "\" separators, and 表 whose second byte is the same byte.
      {"rar 4", src.write("n.rar", testarchive::storedRar4({{"\x95\x5C\\" + kHyouCp932, song}})),
       inFolder},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> batch;
    ASSERT_EQ(GetFileList(k.file, batch), 1u);
    EXPECT_EQ(ArchiveEntryOf(batch[0]), k.entry);

    Player p;
    auto out = ExtractArchiveSong(batch[0], p.tempPlayFile);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, p.data.file(kHyouUtf8));
    EXPECT_EQ(fs::readFile(*out), song);
  }
}

TEST(ArchiveSource, EntriesClimbingOutStayInTheDataFolder) {
  TempDir root;
  const std::string song = songBytes("x");
  const std::string zip = root.write(
      "deep/pack.zip", testarchive::storedZip({{"../../x.mid", song}, {"..\\..\\y.mid", song}}));
  std::vector<std::string> batch;
  ASSERT_EQ(GetFileList(zip, batch), 2u);
  EXPECT_EQ(batch[0], "*" + zip + "\\../../x.mid");

  TempDir data;
  fs::makeDirs(data.file("a/b"));
  std::string temp = data.file("a/b/Temp.mid");
  auto out = ExtractArchiveSong(batch[0], temp);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, data.file("a/b/x.mid"));
  EXPECT_EQ(fs::readFile(*out), song);
  out = ExtractArchiveSong(batch[1], temp);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, data.file("a/b/y.mid"));
  EXPECT_EQ(filesIn(data.file("a")), std::vector<std::string>{"b"});
  EXPECT_EQ(filesIn(data.file("a/b")), std::vector<std::string>{"y.mid"});
}

TEST(ArchiveSource, ArchivesWithoutSongsOrBrokenTellTheUser) {
  TempDir src;
  const std::string song = songBytes("s");
  const std::string valid = testarchive::storedZip({{"a.mid", song}});
  const std::vector<std::pair<std::string, std::string>> archives = {
      {"nosong.zip", testarchive::storedZip({{"list.cas", "x"}, {"readme.txt", "y"}})},
      {"quote.zip", testarchive::storedZip({{"say \"hi\".mid", song}})},
      {"garbage.zip", std::string(1000, '\x5A')},
      {"empty.lzh", ""},
      {"truncated.zip", valid.substr(0, 20)},
      {"garbage.cab", "MSCF" + std::string(100, '\xFF')},
      {"garbage.rar", std::string("Rar!\x1A\x07\x00", 7) + std::string(50, '\x01')},
  };
  for (const auto& [name, bytes] : archives) {
    SCOPED_TRACE(name);
    const std::string path = src.write(name, bytes);
    std::vector<std::string> batch = {"/kept.mid"};
    FakePrompts prompts;
    ReadArchive(path, batch, prompts);
    EXPECT_EQ(batch, std::vector<std::string>{"/kept.mid"});
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kNoSongMessage + path);
    EXPECT_EQ(prompts.messages[0].title, "TOVELA 情報");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);

    Player p;
    EXPECT_FALSE(ExtractArchiveSong("*" + path + "\\a.mid", p.tempPlayFile).has_value());
    EXPECT_TRUE(filesIn(p.data.path()).empty());
  }

  // Other extensions are not archives: no message.
  FakePrompts prompts;
  std::vector<std::string> batch;
  ReadArchive(src.write("notes.txt", "x"), batch, prompts);
  ReadArchive(src.file("missing.zip"), batch, prompts);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(prompts.messages.size(), 1u);  // only the missing archive
}

TEST(ArchiveSource, FailedUnpackingLeavesNothingBehind) {
  TempDir src;
  const std::string song = songBytes("c");
  const std::string zip = src.write("pack.zip", testarchive::storedZip({{"a.mid", song}}));
  const std::string badCrc =
      src.write("crc.zip", testarchive::storedZip({{"a.mid", song}}, false, true));

  Player p;
  const std::string old = p.data.write("old.wav", "previous song");
  p.tempPlayFile = old;
  // The entry is not in the archive: the old file goes, nothing comes.
  EXPECT_FALSE(ExtractArchiveSong("*" + zip + "\\b.mid", p.tempPlayFile).has_value());
  EXPECT_FALSE(fs::exists(old));
  // Damaged data: the listing (headers only) still shows the song, unpacking fails.
  std::vector<std::string> batch;
  EXPECT_EQ(GetFileList(badCrc, batch), 1u);
  EXPECT_FALSE(ExtractArchiveSong(batch[0], p.tempPlayFile).has_value());
  EXPECT_TRUE(filesIn(p.data.path()).empty());
  // A stale file of the same name is not left to be played in its place.
  p.data.write("a.mid", "stale");
  EXPECT_FALSE(ExtractArchiveSong(batch[0], p.tempPlayFile).has_value());
  EXPECT_FALSE(fs::exists(p.data.file("a.mid")));
}

TEST(ArchiveSource, OnlySongNamesAreUnpacked) {
  TempDir src;
  const std::string zip = src.write(
      "pack.zip", testarchive::storedZip({{"Tovela.ini", "[CASSET]\r\n"}, {"a.mid", "x"}}));
  Player p;
  const std::string ini = p.data.write("Tovela.ini", "settings");
  EXPECT_FALSE(ExtractArchiveSong("*" + zip + "\\Tovela.ini", p.tempPlayFile).has_value());
  EXPECT_FALSE(ExtractArchiveSong("*" + zip + "\\..", p.tempPlayFile).has_value());
  EXPECT_FALSE(ExtractArchiveSong("*" + zip + "\\", p.tempPlayFile).has_value());
  EXPECT_EQ(fs::readFile(ini), "settings");
}

TEST(ArchiveSource, RealRarFixtures) {
  const std::string dir = fakes::fixturesDir() + "/rar/";
  ASSERT_TRUE(fs::exists(dir + "rar4_unicode.rar")) << dir;

  auto l = ListArchiveEntries(dir + "rar4_unicode.rar");
  EXPECT_TRUE(l.opened);
  EXPECT_EQ(l.entries,
            (std::vector<std::string>{"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt",
                                      "表だよ/漢字長いファイル名long-filename-in-漢字.txt"}));
  l = ListArchiveEntries(dir + "rar5_unicode.rar");
  EXPECT_EQ(l.entries, (std::vector<std::string>{"𝒻𝒾𝓁𝑒.txt", "𝒽𝒶𝓇𝒹𝓁𝒾𝓃𝓀.txt"}));

  // None holds a song.
  for (const char* f : {"rar4_unicode.rar", "rar5_unicode.rar", "rar4_solid.rar", "rar2_v20.rar"}) {
    SCOPED_TRACE(f);
    FakePrompts prompts;
    std::vector<std::string> batch;
    ReadArchive(dir + f, batch, prompts);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(prompts.messages.size(), 1u);
  }

  TempDir out;
  EXPECT_TRUE(ExtractArchiveEntry(dir + "rar5_unicode.rar", "𝒻𝒾𝓁𝑒.txt", out.file("f.txt")));
  EXPECT_TRUE(ExtractArchiveEntry(
      dir + "rar4_unicode.rar",
      l.entries.empty() ? "" : "表だよ/漢字長いファイル名long-filename-in-漢字.txt",
      out.file("k.txt")));
  // Data libarchive cannot decompress fails cleanly and leaves no partial file.
  EXPECT_FALSE(ExtractArchiveEntry(dir + "rar4_solid.rar", "testfile.jpg", out.file("j.jpg")));
  EXPECT_FALSE(ExtractArchiveEntry(dir + "rar2_v20.rar", "clam.exe", out.file("c.exe")));
  EXPECT_EQ(filesIn(out.path()), (std::vector<std::string>{"f.txt", "k.txt"}));
}

}  // namespace
}  // namespace tovela
