// SPDX-License-Identifier: MIT
// The companion display link on a real Tovela.ini in a temporary folder: what a tick writes,
// what it reads back, what it never touches, and a second process pressing buttons.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace tovela::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A settings file as the jukebox leaves it, with keys of every other section.
const char* const kBaseText =
    "; TOVELA\r\n"
    "[CASSET]\r\n"
    "Cassette=1\r\n"
    "OpenFile=/home/user/カセット/旅の歌.cas\r\n"
    "\r\n"
    "[SETUP]\r\n"
    "Mirusuke=1\r\n"
    "History1=/home/user/カセット/旅の歌.cas\r\n"
    "\r\n"
    "[MIRUSUKE]\r\n"
    "Visible=1\r\n"
    "\r\n"
    "[VIEW]\r\n"
    "Width=257\r\n"
    "[SHELL]\r\n"
    "ShellEx=0\r\n";

// The lines outside the keys a tick writes, in order.
std::vector<std::string> otherLines(const std::string& fileText) {
  std::vector<std::string> out;
  bool inLink = false;
  for (const auto& line : text::splitLines(fileText)) {
    if (!line.empty() && line.front() == '[') inLink = line == "[MIRUSUKE]";
    if (inLink && line != "[MIRUSUKE]" && line != "Visible=1" && !line.empty()) continue;
    if (line.empty()) continue;  // a blank line may move when a key is appended
    out.push_back(line);
  }
  return out;
}

DisplayLinkState stopped(int count = 12) {
  DisplayLinkState s;
  s.casFile = "/home/user/カセット/旅の歌.cas";
  s.count = count;
  return s;
}

DisplayLinkState playing(int index, const std::string& title, int pm, int ps, int lm, int ls) {
  DisplayLinkState s = stopped();
  s.playing = true;
  s.playingIndex = index;
  s.title = title;
  s.timesValid = true;
  s.positionMinutes = pm;
  s.positionSeconds = ps;
  s.lengthMinutes = lm;
  s.lengthSeconds = ls;
  return s;
}

class DisplayLinkFile : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  std::string ini = dir.file("Tovela.ini");

  void SetUp() override { writeBase(); }
  void writeBase(const std::string& extra = "") {
    ASSERT_TRUE(fs::writeFileAtomic(ini, *text::toCp932(std::string(kBaseText) + extra)));
  }
  std::string fileText() const { return text::decode(fs::readFile(ini).value_or("")); }
  std::string key(const std::string& k) const {
    return IniFile::load(ini).readString(kSection, k, "<missing>");
  }
  void expectOthersKept() const {
    EXPECT_EQ(otherLines(fileText()), otherLines(kBaseText)) << fileText();
  }
  FileStamp stamp() const { return StampOf(ini); }
};

TEST(MinutesSecondsFormat, TensOfMinutesGrowPastNinetyNine) {
  struct Case {
    int m, s;
    const char* text;
  };
  for (const Case& c :
       {Case{0, 0, "00:00"}, Case{4, 5, "04:05"}, Case{1, 2, "01:02"}, Case{59, 59, "59:59"},
        Case{65, 0, "65:00"}, Case{99, 59, "99:59"}, Case{100, 0, "100:00"}, Case{125, 3, "125:03"},
        Case{1000, 7, "1000:07"}, Case{-1, -5, "00:00"}})
    EXPECT_EQ(MinutesSeconds(c.m, c.s), c.text) << c.m << " " << c.s;
}

TEST_F(DisplayLinkFile, AnUnusedLinkLeavesTheFileAlone) {
  const std::string before = *fs::readFile(ini);
  const FileStamp st = stamp();
  { DisplayLink link(ini); }
  EXPECT_EQ(*fs::readFile(ini), before);
  EXPECT_EQ(stamp(), st);
}

TEST_F(DisplayLinkFile, StoppedWritesTheStoppedValues) {
  DisplayLink link(ini);
  EXPECT_EQ(link.Exchange(stopped()), 0);
  EXPECT_EQ(key(kCasFile), "/home/user/カセット/旅の歌.cas");
  EXPECT_EQ(key(kPlaySong), "停止");
  EXPECT_EQ(key(kPlayingIndex), "0");
  EXPECT_EQ(key(kTotal), "00:00");
  EXPECT_EQ(key(kCurrent), "00:00");
  EXPECT_EQ(key(kPlay), "0");
  EXPECT_EQ(key(kStop), "0");
  EXPECT_EQ(key(kCount), "12");
  EXPECT_EQ(key(kHow), "0");
  EXPECT_EQ(key(kVisible), "1");
  expectOthersKept();
  // Still CP932, as the jukebox writes the file when every character fits.
  EXPECT_EQ(*fs::readFile(ini), *text::toCp932(fileText()));
}

TEST_F(DisplayLinkFile, SongThreeOfTwelvePlayingThenPaused) {
  DisplayLink link(ini);
  link.Exchange(playing(3, "旅の途中", 1, 2, 4, 5));
  EXPECT_EQ(key(kPlaySong), "旅の途中");
  EXPECT_EQ(key(kPlayingIndex), "3");
  EXPECT_EQ(key(kTotal), "04:05");
  EXPECT_EQ(key(kCurrent), "01:02");
  EXPECT_EQ(key(kPlay), "1");
  EXPECT_EQ(key(kStop), "0");
  EXPECT_EQ(key(kCount), "12");

  DisplayLinkState paused = playing(3, "旅の途中", 1, 2, 4, 5);
  paused.paused = true;
  link.Exchange(paused);
  EXPECT_EQ(key(kPlay), "1");
  EXPECT_EQ(key(kStop), "1");
  // The position stands still while paused, so further ticks find nothing to write.
  const auto updates = link.lockedUpdates();
  const FileStamp st = stamp();
  for (int i = 0; i < 20; ++i) link.Exchange(paused);
  EXPECT_EQ(key(kCurrent), "01:02");
  EXPECT_EQ(stamp(), st);
  EXPECT_EQ(link.lockedUpdates(), updates);
  expectOthersKept();
}

TEST_F(DisplayLinkFile, ANeverSavedCassetteAndLongSongs) {
  DisplayLink link(ini);
  DisplayLinkState s = playing(1, "組曲", 65, 0, 125, 3);
  s.casFile = "新規カセット";
  s.count = 1;
  link.Exchange(s);
  EXPECT_EQ(key(kCasFile), "新規カセット");
  EXPECT_EQ(key(kCurrent), "65:00");
  EXPECT_EQ(key(kTotal), "125:03");
}

TEST_F(DisplayLinkFile, HowWrittenFromOutsideIsTheMethodFromTheNextTick) {
  DisplayLink link(ini);
  const DisplayLinkState s = playing(3, "旅の途中", 1, 2, 4, 5);
  EXPECT_EQ(link.Exchange(s), 0);
  EXPECT_EQ(link.Exchange(s), 0);
  ASSERT_TRUE(WriteHow(ini, 2));  // the display program's １曲停止
  EXPECT_EQ(link.Exchange(s), 2);
  EXPECT_EQ(key(kHow), "2");
  EXPECT_EQ(link.Exchange(s), 2);
  expectOthersKept();
}

TEST_F(DisplayLinkFile, HowOutsideTheThreeMethods) {
  struct Case {
    const char* written;
    int method;
    const char* after;
  };
  // Any number is the method as it stands; what is not a number is the default 0.
  for (const Case& c : {Case{"7", 7, "7"}, Case{"-1", -1, "-1"}, Case{"abc", 0, "0"},
                        Case{"", 0, "0"}, Case{" 2 ", 2, "2"}, Case{"99999999999", 0, "0"}}) {
    writeBase();
    ASSERT_TRUE(
        IniFile::update(ini, [&](IniFile& f) { f.writeString(kSection, kHow, c.written); }));
    DisplayLink link(ini);
    DisplayLinkState s = stopped();
    s.playMethod = 1;
    EXPECT_EQ(link.Exchange(s), c.method) << c.written;
    EXPECT_EQ(key(kHow), c.after) << c.written;
  }
}

TEST_F(DisplayLinkFile, AMissingFileIsCreatedWithTheDefaults) {
  ASSERT_TRUE(fs::removeFile(ini));
  DisplayLink link(ini);
  DisplayLinkState s = stopped();
  s.playMethod = 2;
  EXPECT_EQ(link.Exchange(s), 0);
  EXPECT_EQ(key(kHow), "0");
  EXPECT_EQ(key(kPlaySong), "停止");
}

TEST_F(DisplayLinkFile, NothingChangedMeansNoWriteAndNoRead) {
  DisplayLink link(ini);
  DisplayLinkState s = playing(3, "旅の途中", 1, 2, 4, 5);
  link.Exchange(s);
  const FileStamp st = stamp();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(link.Exchange(s), 0);
  EXPECT_EQ(link.lockedUpdates(), 1u);
  // A tick that could not read the player keeps the times it showed: nothing changes.
  s.timesValid = false;
  s.positionMinutes = s.positionSeconds = s.lengthMinutes = s.lengthSeconds = 0;
  for (int i = 0; i < 5; ++i) link.Exchange(s);
  EXPECT_EQ(key(kCurrent), "01:02");
  EXPECT_EQ(key(kTotal), "04:05");
  EXPECT_EQ(stamp(), st);
  // The next second is one write.
  link.Exchange(playing(3, "旅の途中", 1, 3, 4, 5));
  EXPECT_EQ(key(kCurrent), "01:03");
  EXPECT_NE(stamp(), st);
  // Inputs that are not written while stopped change nothing.
  DisplayLinkState a = stopped(), b = stopped();
  b.title = "前の曲";
  b.positionSeconds = 9;
  link.Exchange(a);
  const auto updates = link.lockedUpdates();
  const FileStamp st2 = stamp();
  link.Exchange(b);
  EXPECT_EQ(link.lockedUpdates(), updates);
  EXPECT_EQ(stamp(), st2);
}

TEST_F(DisplayLinkFile, UnreadTimesBelongOnlyToTheSongThatShowedThem) {
  DisplayLink link(ini);
  link.Exchange(playing(3, "旅の途中", 1, 2, 4, 5));
  DisplayLinkState next = playing(4, "帰り道", 0, 0, 0, 0);
  next.timesValid = false;
  link.Exchange(next);
  EXPECT_EQ(key(kPlayingIndex), "4");
  EXPECT_EQ(key(kCurrent), "00:00");
  EXPECT_EQ(key(kTotal), "00:00");
}

TEST_F(DisplayLinkFile, TheFileChangedByOthersIsReadAgainAndKeepsTheirKeys) {
  DisplayLink link(ini);
  const DisplayLinkState s = stopped();
  link.Exchange(s);
  // Another writer adds a key of its own and rewrites one of the tick's keys.
  ASSERT_TRUE(IniFile::update(ini, [](IniFile& f) {
    f.writeString("SETUP", "CasDir", "/home/user/カセット");
    f.writeString(kSection, kPlaySong, "壊れた値");
  }));
  link.Exchange(s);
  EXPECT_EQ(key(kPlaySong), "停止");
  EXPECT_EQ(IniFile::load(ini).readString("SETUP", "CasDir", ""), "/home/user/カセット");
}

TEST_F(DisplayLinkFile, ATitleCannotAddLinesToTheFile) {
  DisplayLink link(ini);
  link.Exchange(playing(1, "歌\r\n[SETUP]\nMirusuke=0", 0, 1, 3, 0));
  EXPECT_EQ(key(kPlaySong), "歌  [SETUP] Mirusuke=0");
  EXPECT_TRUE(IniFile::load(ini).readBool("SETUP", "Mirusuke", false));
  expectOthersKept();
}

TEST_F(DisplayLinkFile, TheMenuChoiceIsWrittenAtOnceAndLasts) {
  DisplayLink link(ini);
  const DisplayLinkState s = playing(3, "旅の途中", 1, 2, 4, 5);
  EXPECT_EQ(link.Exchange(s), 0);
  ASSERT_TRUE(link.WritePlayMethod(1));
  EXPECT_EQ(key(kHow), "1");
  EXPECT_EQ(link.Exchange(s), 1);
  EXPECT_EQ(link.Exchange(s), 1);
  expectOthersKept();
}

TEST_F(DisplayLinkFile, NamesOutsideCp932MakeTheFileUtf8AndLoseNothing) {
  DisplayLink link(ini);
  link.Exchange(playing(2, "노래 ♫", 0, 5, 2, 0));
  EXPECT_EQ(fs::readFile(ini)->substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(key(kPlaySong), "노래 ♫");
  expectOthersKept();
}

// Runs fn in a child process; its exit code, or -1 when it did not end within the deadline.
template <typename Fn>
int inChild(Fn fn, std::chrono::milliseconds deadline = 5s) {
  pid_t pid = fork();
  if (pid == 0) std::_Exit(fn());
  const auto end = Clock::now() + deadline;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_F(DisplayLinkFile, AFileThatCannotBeReadIsNeverReplacedNorWaitedFor) {
  DisplayLinkState s = stopped();
  s.playMethod = 1;
  // A FIFO would block whoever opens it for reading.
  ASSERT_TRUE(fs::removeFile(ini));
  ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
  EXPECT_EQ(inChild([&] {
              DisplayLink link(ini);
              return link.Exchange(s) == 1 && !link.WritePlayMethod(2) && !WriteHow(ini, 2) &&
                             !ReadDisplayLink(ini)
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_TRUE(fs::removeFile(ini));

  // A folder in its place.
  ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
  {
    DisplayLink link(ini);
    EXPECT_EQ(link.Exchange(s), 1);
    EXPECT_FALSE(ReadDisplayLink(ini));
  }
  ASSERT_EQ(rmdir(ini.c_str()), 0);

  // A file this user may not read: replacing it would lose every other key.
  writeBase();
  const std::string before = *fs::readFile(ini);
  ASSERT_EQ(chmod(ini.c_str(), 0200), 0);
  auto run = [&] {
    DisplayLink link(ini);
    return link.Exchange(s) == 1 && !link.WritePlayMethod(2) && !ReadDisplayLink(ini) ? 0 : 1;
  };
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(inChild([&] {
                if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
                return run();
              }),
              0);
  } else {
    EXPECT_EQ(run(), 0);
  }
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  EXPECT_EQ(*fs::readFile(ini), before);
}

TEST_F(DisplayLinkFile, ReadDisplayLinkGivesWhatTheTickWrote) {
  DisplayLink link(ini);
  link.Exchange(playing(3, "旅の途中", 1, 2, 4, 5));
  auto snap = ReadDisplayLink(ini);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->casFile, "/home/user/カセット/旅の歌.cas");
  EXPECT_EQ(snap->playSong, "旅の途中");
  EXPECT_EQ(snap->playingIndex, 3);
  EXPECT_EQ(snap->total, "04:05");
  EXPECT_EQ(snap->current, "01:02");
  EXPECT_TRUE(snap->play);
  EXPECT_FALSE(snap->stop);
  EXPECT_EQ(snap->count, 12);
  EXPECT_EQ(snap->how, 0);
  EXPECT_TRUE(snap->visible);
}

// The jukebox's tick and the display program's presses at once. The presser writes strictly
// rising values, each with its own locked update as the display program does, and then
// watches the file: its value must stay there (a tick that wrote back an older `How` would
// have lost the press) until the tick reports it as the method in force, and no other key
// may ever be missing. The tick runs first with a value changing on every tick (each tick a
// locked update), then with nothing changing (the ticks rely on the file's stamp).
TEST_F(DisplayLinkFile, PressesFromAnotherProcessAreNeverLost) {
  struct Shared {
    std::atomic<int> inForce;
  };
  void* mem =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* shared = new (mem) Shared{};
  shared->inForce = 0;
  const unsigned seed = std::random_device{}();
  const int kPresses = 400;
  const auto runFor = 3s;

  pid_t presser = fork();
  ASSERT_GE(presser, 0);
  if (presser == 0) {
    std::mt19937 rnd(seed);
    const std::vector<std::string> others = otherLines(kBaseText);
    const auto end = Clock::now() + runFor;
    int value = 10;
    for (int i = 0; i < kPresses && Clock::now() < end; ++i) {
      // Sometimes two presses in a row: the first may never be seen, the second must be.
      const bool twice = rnd() % 8 == 0;
      for (int k = 0; k < (twice ? 2 : 1); ++k) {
        ++value;
        if (!IniFile::update(ini, [value](IniFile& f) { f.writeInt(kSection, kHow, value); }))
          std::_Exit(3);
      }
      const auto deadline = Clock::now() + 2500ms;
      while (shared->inForce.load() != value) {
        std::string now = text::decode(fs::readFile(ini).value_or(""));
        if (IniFile::parse(now).readInt(kSection, kHow, -1) != value) {
          std::fprintf(stderr, "press %d overwritten (seed %u)\n", value, seed);
          std::_Exit(4);
        }
        if (otherLines(now) != others) std::_Exit(5);
        if (Clock::now() > deadline) {
          std::fprintf(stderr, "press %d never seen (seed %u)\n", value, seed);
          std::_Exit(6);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 1500));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 4000));
    }
    std::_Exit(0);
  }

  struct Reaper {
    pid_t pid;
    bool done = false;
    ~Reaper() {
      if (done) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{presser};
  DisplayLink link(ini);
  const auto start = Clock::now();
  int last = 0, ticks = 0, presserStatus = -1;
  for (;;) {
    const bool changing = Clock::now() - start < runFor / 2;
    DisplayLinkState s = playing(3, "旅の途中", 1, changing ? ticks % 60 : 2, 4, 5);
    const int how = link.Exchange(s);
    ASSERT_GE(how, last) << "an older method came back (seed " << seed << ")";
    last = how;
    shared->inForce.store(how);
    if (++ticks % 64 == 0) {
      std::string now = fileText();
      ASSERT_EQ(otherLines(now), otherLines(kBaseText)) << now;
      ASSERT_EQ(IniFile::parse(now).readString(kSection, kPlaySong, ""), "旅の途中");
    }
    int status = 0;
    if (waitpid(presser, &status, WNOHANG) == presser) {
      presserStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
      reaper.done = true;
      break;
    }
    ASSERT_LT(Clock::now() - start, 20s) << "the presser did not finish";
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + ticks % 3 * 1000));
  }
  EXPECT_EQ(presserStatus, 0) << "seed " << seed;
  EXPECT_GT(last, 10);
  EXPECT_EQ(link.Exchange(playing(3, "旅の途中", 1, 2, 4, 5)), last);
  EXPECT_EQ(key(kHow), std::to_string(last));
  expectOthersKept();
  munmap(mem, sizeof(Shared));
}

}  // namespace
}  // namespace tovela::link
