// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveWriters.h"
#include "Fakes.h"
#include "archive/ArchiveSource.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"

namespace tovela {
namespace {

using fakes::TempDir;
using testarchive::Member;
using testarchive::ZipMember;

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

// What is written to the archive log while it lives.
struct LogCapture {
  LogCapture() {
    log::setSink([this](log::Category c, log::Level, std::string_view t) {
      std::lock_guard<std::mutex> lock(mutex);
      if (c == log::Category::Archive) lines.emplace_back(t);
    });
  }
  ~LogCapture() { log::setSink({}); }
  bool has(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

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
    EXPECT_EQ(ReadArchive(k.file, batch), ArchiveRead::Songs);
    std::vector<std::string> expected = {"/earlier.mid"};
    for (const auto& s : k.songs) expected.push_back("*" + k.file + "\\" + s);
    EXPECT_EQ(batch, expected);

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
    EXPECT_EQ(ReadArchive(path, batch), ArchiveRead::NoSongs);
    EXPECT_EQ(batch, std::vector<std::string>{"/kept.mid"});

    Player p;
    EXPECT_FALSE(ExtractArchiveSong("*" + path + "\\a.mid", p.tempPlayFile).has_value());
    EXPECT_TRUE(filesIn(p.data.path()).empty());
  }

  // Other extensions are not archives; a missing archive holds no song.
  std::vector<std::string> batch;
  EXPECT_EQ(ReadArchive(src.write("notes.txt", "x"), batch), ArchiveRead::NotAnArchive);
  EXPECT_EQ(ReadArchive(src.file("missing.zip"), batch), ArchiveRead::NoSongs);
  EXPECT_TRUE(batch.empty());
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
  if (!fs::exists(dir + "rar4_unicode.rar"))
    GTEST_SKIP() << "no shared RAR fixtures (TOVELA_SHARED_DIR or ../shared): " << dir;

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
    std::vector<std::string> batch;
    EXPECT_EQ(ReadArchive(dir + f, batch), ArchiveRead::NoSongs);
    EXPECT_TRUE(batch.empty());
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

// ---------------------------------------------------------------------------------------
// Hostile archives: bounded unpacking and listing

ZipMember deflatedMember(const std::string& name, std::uint64_t realSize,
                         std::uint32_t declaredSize) {
  testarchive::Deflated d = testarchive::deflateZeros(realSize);
  return {name, d.data, 8, d.crc, declaredSize};
}

// An entry that declares more than any real song of its kind is refused before a byte is
// written; a deflated song of a real size unpacks whole.
TEST(ArchiveBounds, EntriesLargerThanAnySongAreRefusedUnread) {
  TempDir src;
  constexpr std::uint32_t MiB = 1u << 20;
  const std::string zip = src.write(
      "bombs.zip", testarchive::zip({deflatedMember("bomb.mid", MiB, 2048u * MiB),  // claims 2 GiB
                                     deflatedMember("big.mid", 17 * MiB, 17 * MiB),
                                     deflatedMember("track01.cda", MiB, MiB),
                                     deflatedMember("big.wav", MiB, 1024u * MiB + 1),
                                     deflatedMember("long.mp3", MiB, 512u * MiB + 1),
                                     deflatedMember("fine.mid", 3 * MiB, 3 * MiB)}));
  for (const char* name : {"bomb.mid", "big.mid", "track01.cda", "big.wav", "long.mp3"}) {
    SCOPED_TRACE(name);
    Player p;
    const std::string old = p.data.write("Temp.mid", "previous song");
    LogCapture log;
    UnpackedSong song = UnpackArchiveSong(MakeArchivePath(zip, name), p.tempPlayFile);
    EXPECT_EQ(song.result, UnpackResult::TooLarge);
    EXPECT_FALSE(ExtractArchiveSong(MakeArchivePath(zip, name), p.tempPlayFile).has_value());
    EXPECT_TRUE(filesIn(p.data.path()).empty());
    EXPECT_TRUE(log.has(std::string(name) + ": larger than any real song of its kind (declared"));
  }
  Player p;
  auto out = ExtractArchiveSong(MakeArchivePath(zip, "fine.mid"), p.tempPlayFile);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(fs::readFile(*out), std::string(3 * MiB, '\0'));
  EXPECT_EQ(MaxUnpackedSize("x.MID"), 16u * MiB);
  EXPECT_EQ(MaxUnpackedSize("x.avi"), 4096ull * MiB);
}

// The count of bytes unpacked is what bounds an entry, not the size its header declares.
TEST(ArchiveBounds, ASizeThatLiesStopsAtTheBound) {
  TempDir src;
  const std::string zip =
      src.write("liar.zip", testarchive::zip({deflatedMember("liar.mid", 17u << 20, 1000)}));
  Player p;
  LogCapture log;
  UnpackedSong song = UnpackArchiveSong(MakeArchivePath(zip, "liar.mid"), p.tempPlayFile);
  EXPECT_EQ(song.result, UnpackResult::TooLarge);
  EXPECT_TRUE(filesIn(p.data.path()).empty());  // the partial file is gone
  EXPECT_TRUE(log.has("liar.mid: larger than any real song of its kind (more than 16777216"));

  // The same with a bound given by the caller.
  UnpackLimits small;
  small.maxBytes = 4096;
  EXPECT_EQ(UnpackArchiveEntry(zip, "liar.mid", p.data.file("x.mid"), small),
            UnpackResult::TooLarge);
  EXPECT_TRUE(filesIn(p.data.path()).empty());
}

TEST(ArchiveBounds, FreeSpaceIsCheckedFirst) {
  TempDir src;
  const std::string zip = src.write("pack.zip", testarchive::storedZip({{"a.mid", "MThd"}}));
  Player p;
  UnpackLimits limits;
  limits.keepFree = 1ull << 62;  // more than any disk has
  LogCapture log;
  EXPECT_EQ(UnpackArchiveSong(MakeArchivePath(zip, "a.mid"), p.tempPlayFile, limits).result,
            UnpackResult::NoSpace);
  EXPECT_TRUE(filesIn(p.data.path()).empty());
  EXPECT_TRUE(log.has("a.mid: not enough free space"));
}

// A long unpack tells its caller after every block, so a window can keep painting meanwhile.
TEST(ArchiveBounds, ALongUnpackReportsItsProgress) {
  TempDir src;
  const std::string zip =
      src.write("pack.zip", testarchive::zip({deflatedMember("long.wav", 1u << 20, 1u << 20)}));
  Player p;
  int calls = 0;
  ASSERT_TRUE(
      ExtractArchiveSong(MakeArchivePath(zip, "long.wav"), p.tempPlayFile, [&] { ++calls; }));
  EXPECT_GE(calls, 2);  // a megabyte comes in more than one block
}

// An unpacking killed midway leaves its hidden file; the next unpacking into the folder
// removes it once it is old, and leaves one that may still be written alone.
TEST(ArchiveBounds, StaleUnpackFilesAreRemoved) {
  TempDir src;
  const std::string zip = src.write("pack.zip", testarchive::storedZip({{"a.mid", "MThd"}}));
  Player p;
  const std::string stale = p.data.write(".unpack-Ab12Cd", "half a song");
  const std::string fresh = p.data.write(".unpack-Ef34Gh", "being written");
  const std::string other = p.data.write(".unpack-notours", "not ours");
  struct timeval old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(stale.c_str(), old), 0);
  ASSERT_EQ(utimes(other.c_str(), old), 0);
  ASSERT_TRUE(ExtractArchiveSong(MakeArchivePath(zip, "a.mid"), p.tempPlayFile).has_value());
  EXPECT_EQ(filesIn(p.data.path()),
            (std::vector<std::string>{".unpack-Ef34Gh", ".unpack-notours", "a.mid"}));
}

// Only regular files are opened as archives: a FIFO would block the open for ever, a device
// would be read without end.
TEST(ArchiveBounds, ArchivesThatAreNotRegularFilesAreNotRead) {
  TempDir src;
  ASSERT_EQ(mkfifo(src.file("fifo.zip").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", src.file("zero.lzh").c_str()), 0);
  ASSERT_TRUE(fs::makeDirs(src.file("folder.rar")));
  for (const char* name : {"fifo.zip", "zero.lzh", "folder.rar"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> batch;
    EXPECT_EQ(ReadArchive(src.file(name), batch), ArchiveRead::NoSongs);
    EXPECT_TRUE(batch.empty());
    Player p;
    EXPECT_EQ(UnpackArchiveSong(MakeArchivePath(src.file(name), "a.mid"), p.tempPlayFile).result,
              UnpackResult::ArchiveUnreadable);
  }
}

std::vector<Member> numberedMembers(std::size_t n) {
  std::vector<Member> m;
  for (std::size_t i = 0; i < n; ++i) m.push_back({std::to_string(100000 + i) + ".mid", ""});
  return m;
}

// A listing stops after a bounded number of entries and leaves out names no song has, so an
// archive of millions of entries or gigantic names cannot swell the program.
TEST(ArchiveListing, StaysBounded) {
  LogCapture log;
  // More entries than the default bound (an LZH has no count of its own to stop at).
  const std::string many = testarchive::lzh(numberedMembers(70000), 0);
  ArchiveListing l = ListArchiveEntries(many.data(), many.size(), ArchiveKind::Lzh);
  EXPECT_TRUE(l.opened);
  EXPECT_EQ(l.entries.size(), ListLimits{}.maxEntries);
  EXPECT_TRUE(log.has("listing stopped after 65536 entries"));

  // Names longer than the bound are left out; the others stay.
  TempDir src;
  const std::string longName = std::string(2000, 'n') + ".mid";
  const std::string zip = src.write(
      "names.zip",
      testarchive::storedZip({{longName, ""}, {"short.mid", ""}, {"sub/" + longName, ""}}));
  std::vector<std::string> batch;
  EXPECT_EQ(GetFileList(zip, batch), 1u);
  EXPECT_EQ(batch, std::vector<std::string>{MakeArchivePath(zip, "short.mid")});
  EXPECT_TRUE(log.has("2 entries with names longer than 1024 bytes left out"));

  // Smaller bounds, for every way of reading a ZIP: its central directory in one piece, or
  // (when that is larger than a listing looks at) member by member, classic or ZIP64.
  std::vector<ZipMember> members;
  for (const Member& m : numberedMembers(150)) members.push_back({m.name, "", 0, 0, 0});
  ListLimits limits;
  limits.maxEntries = 100;
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "zip64" : "classic");
    const std::string z = testarchive::zip(members, false, zip64);
    l = ListArchiveEntries(z.data(), z.size(), ArchiveKind::Zip, limits);
    EXPECT_EQ(l.entries.size(), 100u);
    EXPECT_EQ(l.entries.front(), "100000.mid");
    EXPECT_EQ(ListArchiveEntries(z.data(), z.size(), ArchiveKind::Zip).entries.size(), 150u);
  }
  limits = {};
  limits.maxTotalNameBytes = 50;  // 10 bytes a name
  l = ListArchiveEntries(many.data(), many.size(), ArchiveKind::Lzh, limits);
  EXPECT_EQ(l.entries.size(), 5u);
}

}  // namespace
}  // namespace tovela
