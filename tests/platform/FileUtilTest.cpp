// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "Bounded.h"
#include "Fakes.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"

using namespace tovela;
using tovela::testing::expectAsNobody;
using tovela::testing::expectInBoundedChild;

namespace {

std::string esc(unsigned char b) {
  return text::fromDiskBytes(std::string(1, static_cast<char>(b)));
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(FileUtil, AtomicWriteReplacesAndKeepsLinks) {
  fakes::TempDir dir;
  std::string target = dir.write("real.txt", "old");
  std::string link = dir.file("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(fs::writeFileAtomic(link, "new"));
  EXPECT_EQ(*fs::readFile(target), "new");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileUtil, FailedWriteLeavesTheOldFile) {
  fakes::TempDir dir;
  std::string f = dir.write("sub/a.cas", "keep");
  chmod(dir.file("sub").c_str(), 0555);
  chmod(dir.path().c_str(), 0755);
  auto attempt = [&] { return !fs::writeFileAtomic(f, "lost?") && *fs::readFile(f) == "keep"; };
  if (geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    // Root writes into read-only folders: try from a child that gave up root.
    expectAsNobody(attempt);
  }
  chmod(dir.file("sub").c_str(), 0755);
  EXPECT_EQ(*fs::readFile(f), "keep");
}

TEST(FileUtil, WriteIntoMissingFolderFails) {
  fakes::TempDir dir;
  EXPECT_FALSE(fs::writeFileAtomic(dir.file("no/such/a.cas"), "x"));
}

// A cassette the user made read-only is refused, never replaced: for a user by the
// permission itself, for root (who may write anything) by the missing write bits.
TEST(FileUtil, ReadOnlyFileIsRefused) {
  fakes::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string f = dir.write("mine.cas", "keep");
  chmod(f.c_str(), 0444);
  EXPECT_FALSE(fs::writeFileAtomic(f, "lost?"));
  EXPECT_EQ(*fs::readFile(f), "keep");
  EXPECT_EQ(modeOf(f), 0444u);
  if (geteuid() == 0) {
    // Owned by nobody and read-only for them, in a folder they may write.
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
    expectAsNobody([&] { return !fs::writeFileAtomic(f, "lost?") && *fs::readFile(f) == "keep"; });
    // Writable for its owner only: root may still save it.
    chmod(f.c_str(), 0644);
    EXPECT_TRUE(fs::writeFileAtomic(f, "root"));
  }
  // Nothing of ours is left beside it.
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"mine.cas"});
}

// New files get the user's umask; a replaced file keeps its mode.
TEST(FileUtil, NewFilesTakeTheUmaskReplacedOnesKeepTheirMode) {
  fakes::TempDir dir;
  mode_t old = umask(027);
  bool wrote = fs::writeFileAtomic(dir.file("new.cas"), "x");
  umask(old);
  ASSERT_TRUE(wrote);
  EXPECT_EQ(modeOf(dir.file("new.cas")), 0640u);

  std::string kept = dir.write("kept.cas", "old");
  chmod(kept.c_str(), 0604);
  ASSERT_TRUE(fs::writeFileAtomic(kept, "new"));
  EXPECT_EQ(modeOf(kept), 0604u);
  EXPECT_EQ(*fs::readFile(kept), "new");
}

// A writer killed in the middle leaves its temporary file; the start-up sweep removes the
// files of writers that are gone (or old), and nothing else.
TEST(FileUtil, StaleTemporaryFilesOfDeadWritersAreRemoved) {
  fakes::TempDir dir;
  std::string target = dir.write("Tovela.ini", "keep");
  pid_t child = fork();
  if (child == 0) {
    // The file-size limit kills the writer (SIGXFSZ) once it has begun to write.
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_DFL);
    fs::writeFileAtomic(target, std::string(4096, 'x'));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(*fs::readFile(target), "keep");
  std::string leftover;
  for (const auto& n : namesIn(dir.path())) {
    long pid = 0;
    if (fs::isTempFileName(n, &pid)) {
      leftover = n;
      EXPECT_EQ(pid, child);
    }
  }
  ASSERT_FALSE(leftover.empty()) << "the killed writer left no file of ours";
  EXPECT_EQ(leftover.rfind(".Tovela.ini.tovela-", 0), 0u) << leftover;

  // A live writer's fresh file stays; the same writer's file from an hour ago goes.
  const std::string self = std::to_string(getpid());
  dir.write(".Cas.ini.tovela-" + self + "-abc123.tmp", "live");
  std::string old = dir.write(".Cas.bak.tovela-" + self + "-abc123.tmp", "old");
  timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimes(old.c_str(), hourAgo);
  // Names that only look alike stay.
  for (const char* other : {".hidden", "notes.tmp", ".a.tovela-1-ab.tmp", ".tovela-1-abcdef.tmp",
                            ".a.cas.Xy12Zq", ".a.tovela-x1-abcdef.tmp"})
    dir.write(other, "other");

  EXPECT_EQ(fs::removeStaleTempFiles(dir.path()), 2u);
  auto names = namesIn(dir.path());
  EXPECT_FALSE(names.count(leftover));
  EXPECT_FALSE(names.count(".Cas.bak.tovela-" + self + "-abc123.tmp"));
  EXPECT_TRUE(names.count(".Cas.ini.tovela-" + self + "-abc123.tmp"));
  EXPECT_EQ(names.size(), 8u);  // Tovela.ini, the live file and the six look-alikes
}

// Parts of a file: never more than asked for, the whole file when it is shorter.
TEST(FileUtil, ReadsHeadAndTail) {
  fakes::TempDir dir;
  const std::string f = dir.write("song.mp3", "0123456789");
  const std::string empty = dir.write("empty.mp3", "");
  struct Case {
    std::string path;
    std::size_t n;
    std::string head, tail;
  };
  for (const Case& c :
       {Case{f, 3, "012", "789"}, Case{f, 10, "0123456789", "0123456789"},
        Case{f, 64, "0123456789", "0123456789"}, Case{f, 0, "", ""}, Case{empty, 128, "", ""}}) {
    EXPECT_EQ(fs::readHead(c.path, c.n), c.head) << c.path << " " << c.n;
    EXPECT_EQ(fs::readTail(c.path, c.n), c.tail) << c.path << " " << c.n;
  }
  EXPECT_FALSE(fs::readHead(dir.file("missing.mp3"), 8));
  EXPECT_FALSE(fs::readTail(dir.file("missing.mp3"), 8));
}

// Files that are not what they claim are refused at once, never read without bound.
TEST(FileUtil, ReadsOnlyRegularFilesAtOnce) {
  fakes::TempDir dir;
  const std::string fifo = dir.file("fifo.cas"), zero = dir.file("zero.cas");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string folder = dir.file("folder.cas");
  mkdir(folder.c_str(), 0755);
  const std::string big = dir.write("big.cas", "");
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(fs::kMaxTextFileBytes) + 1), 0);
  const std::string small = dir.write("ok.cas", "a\r\nb\r\n");
  expectInBoundedChild([&] {
    auto start = std::chrono::steady_clock::now();
    bool ok = !fs::readFile(fifo) && !fs::readFile(zero) && !fs::readFile(folder) &&
              !fs::readTextLines(fifo) && !fs::readTextLines(zero) && !fs::readTextFile(big) &&
              !fs::readFile(small, 3) && !fs::copyFile(fifo, dir.file("copy")) &&
              !fs::copyFile(zero, dir.file("copy")) && fs::readTextLines(small)->size() == 2 &&
              !fs::readHead(fifo, 8) && !fs::readTail(fifo, 8) && !fs::readHead(zero, 8) &&
              !fs::readTail(zero, 8) && !fs::readHead(folder, 8);
    return ok && std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
  });
  // A text file of nothing but line ends is no text of ours either.
  const std::string ends = dir.write("ends.cas", std::string((std::size_t{1} << 20) + 1, '\n'));
  EXPECT_FALSE(fs::readTextFile(ends));
  // Never replaced by a write either.
  EXPECT_FALSE(fs::writeFileAtomic(fifo, "x"));
  EXPECT_FALSE(fs::writeFileAtomic(zero, "x"));
}

TEST(FileUtil, CopyStreamsAndReplaces) {
  fakes::TempDir dir;
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::string from = dir.write("song.mp3", body);
  dir.write("Temp.mp3", "earlier");
  ASSERT_TRUE(fs::copyFile(from, dir.file("Temp.mp3")));
  EXPECT_EQ(*fs::readFile(dir.file("Temp.mp3")), body);
  EXPECT_FALSE(fs::copyFile(dir.file("missing"), dir.file("Temp.mp3")));
  EXPECT_EQ(*fs::readFile(dir.file("Temp.mp3")), body);
}

// Bytes that no encoding explains survive a read and a write of a text file unchanged.
TEST(FileUtil, TextFilesKeepUnexplainedBytes) {
  fakes::TempDir dir;
  const std::string files[] = {
      "/m/\x81\x7F.mid\r\n0\r\n0\r\n---\r\n\x95\x5C\r\n---\r\n3\r\n",  // undefined CP932 pair
      "/m/a.mid\r\n0\r\n0\r\n---\r\n\x95\x5C\x81\r\n---\r\n3\r\n",     // lone lead byte
      "\xEF\xBB\xBF/m/\xE6\x9B\xB2\xFF.mid\r\n0\r\n0\r\n---\r\n\x95\x5C\r\n---\r\n3\r\n",  // after
                                                                                           // a BOM
      "/m/\x87\x90.mid\r\n0\r\n0\r\n---\r\nx\r\n---\r\n3\r\n",         // NEC's duplicate of "≒"
      "/m/\xC3\xBD.mid\r\n0\r\n0\r\n---\r\n\xC3\xBD\r\n---\r\n3\r\n",  // "ﾃｽ" in CP932
  };
  for (const std::string& bytes : files) {
    std::string f = dir.write("in.cas", bytes);
    auto lines = fs::readTextLines(f);
    ASSERT_TRUE(lines);
    ASSERT_TRUE(fs::writeTextLines(dir.file("out.cas"), *lines));
    EXPECT_EQ(*fs::readFile(dir.file("out.cas")), bytes);
  }
  EXPECT_EQ(fs::readTextLines(dir.write("k.cas", files[4]))->at(0), "/m/ﾃｽ.mid");
}

// Ambiguous text: both readings are offered; a cassette reader takes the one under which
// more path lines name existing files, else CP932.
TEST(FileUtil, AmbiguousTextTakesTheReadingWhoseFilesExist) {
  fakes::TempDir dir;
  dir.write("m/Beyoncé.mp3", "");
  dir.write("m/ﾃｽ.mid", "");
  const std::string m = dir.path() + "/m/";
  auto score = [&](const std::vector<std::string>& lines) {
    return fs::countExistingFiles(lines, 2, dir.path());
  };
  // Written by hand in UTF-8 without a BOM.
  std::string utf8 = dir.write(
      "hand.cas", m + "Beyonc\xC3\xA9.mp3\nm/Beyonc\xC3\xA9.mp3\n0\n0\n---\nB\nB\n---\n4\n");
  // Written in CP932: "ﾃｽ" is C3 BD, which is also the UTF-8 "ý".
  std::string cp = dir.write(
      "old.cas", m + "\xC3\xBD.mid\r\nm\\\xC3\xBD.mid\r\n0\r\n0\r\n---\r\nT\r\nT\r\n---\r\n4\r\n");

  auto reading = fs::readTextFile(utf8);
  ASSERT_TRUE(reading && reading->utf8Lines);
  EXPECT_EQ(reading->encoding, text::Encoding::Cp932);
  EXPECT_EQ(reading->lines[0], m + "Beyoncﾃｩ.mp3");
  EXPECT_EQ(reading->utf8Lines->at(0), m + "Beyoncé.mp3");

  EXPECT_EQ(fs::readTextLines(utf8, score)->at(0), m + "Beyoncé.mp3");
  EXPECT_EQ(fs::readTextLines(utf8, score)->at(1), "m/Beyoncé.mp3");
  EXPECT_EQ(fs::readTextLines(cp, score)->at(0), m + "ﾃｽ.mid");
  EXPECT_EQ(fs::readTextLines(cp, score)->at(1), "m\\ﾃｽ.mid");
  // Without a way to tell, CP932: the format's own encoding.
  EXPECT_EQ(fs::readTextLines(utf8)->at(0), m + "Beyoncﾃｩ.mp3");
  EXPECT_EQ(fs::readTextLines(cp)->at(0), m + "ﾃｽ.mid");
  // Neither reading names a file: CP932.
  std::string none = dir.write("none.cas", "/x/\xC3\xA9\n/x/\xC3\xA9\n0\n0\n---\na\nb\n---\n4\n");
  EXPECT_EQ(fs::readTextLines(none, score)->at(0), "/x/ﾃｩ");
}

// A song whose file name on disk is raw Shift-JIS bytes is found from the name a CP932
// cassette gives it, also below a folder with a UTF-8 name.
TEST(FileUtil, RawShiftJisNamesAreFound) {
  fakes::TempDir dir;
  const std::string raw = dir.write("曲/\x83\x65\x83\x58.mid", "song");
  auto found = fs::findOnDisk(dir.path() + "/曲/テス.mid");
  ASSERT_TRUE(found);
  EXPECT_EQ(text::toDiskBytes(*found), raw);
  EXPECT_EQ(*fs::readFile(*found), "song");
  EXPECT_EQ(fs::findOnDisk(dir.path() + "/曲/ない.mid"), std::nullopt);
  // The program form of the raw name reaches the same file.
  const std::string escaped = dir.path() + "/曲/" + esc(0x83) + "e" + esc(0x83) + "X.mid";
  EXPECT_TRUE(fs::isRegularFile(escaped));
  ASSERT_TRUE(fs::writeFileAtomic(escaped, "new"));
  EXPECT_EQ(*fs::readFile(raw), "new");
  EXPECT_EQ(fs::findOnDisk(escaped), escaped);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease) {
  fakes::TempDir dir;
  InstanceLock a, b;
  EXPECT_TRUE(a.acquire(dir.file("TOVELA.lock")));
  EXPECT_FALSE(b.acquire(dir.file("TOVELA.lock")));
  a.release();
  EXPECT_TRUE(b.acquire(dir.file("TOVELA.lock")));
}
