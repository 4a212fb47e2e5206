// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "Bounded.h"
#include "Fakes.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

using namespace tovela;

TEST(IniFile, ReadsWithoutCaseTrimmedAndWithDefaultsForWhatIsMissingOrNoNumber) {
  // Keys and sections are given in other cases than they are read with, with spaces around one
  // value, and the lines end in CR LF.
  auto ini = IniFile::parse(
      "[Setup]\r\nAddOk=1\r\nInterval=abc\r\nNeg=-3\r\nName = x y \r\n[view]\r\npath=0\r\n");
  EXPECT_EQ(ini.readInt("SETUP", "addok", 2), 1);
  // The text abc is no number, so the default comes back rather than 0.
  EXPECT_EQ(ini.readInt("SETUP", "Interval", 5), 5);  // not a number: the default
  EXPECT_EQ(ini.readInt("SETUP", "Neg", 0), -3);
  EXPECT_EQ(ini.readInt("SETUP", "Missing", 7), 7);
  // The key and the value are both trimmed, so the value " x y " reads as "x y".
  EXPECT_EQ(ini.readString("setup", "name", ""), "x y");
  // The stored 0 reads as false against a default of true; a missing key keeps the default.
  EXPECT_FALSE(ini.readBool("VIEW", "Path", true));
  EXPECT_TRUE(ini.readBool("VIEW", "Other", true));
  EXPECT_EQ(ini.readInt("NOSECTION", "x", 9), 9);
}

TEST(IniFile, WriteChangesOnlyItsKeyAndKeepsTheRest) {
  auto ini = IniFile::parse("; comment\r\n[A]\r\nx=1\r\nunknown=keep\r\n\r\n[B]\r\ny=2\r\n");
  ini.writeInt("a", "X", 5);
  ini.writeBool("A", "New", true);
  ini.writeString("C", "z", "表");
  // X replaces the x line in place, keeping the spelling it was written with; New goes after the
  // last key of A, before the blank line; C is added at the end behind a blank line, and the
  // comment and unknown key stay.
  EXPECT_EQ(
      ini.text(),
      "; comment\r\n[A]\r\nX=5\r\nunknown=keep\r\nNew=1\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=表\r\n");
}

TEST(IniFile, MissingOrGarbledFileGivesDefaults) {
  fakes::TempDir dir;
  EXPECT_EQ(IniFile::load(dir.file("none.ini")).readInt("A", "b", 4), 4);
  // The explicit length of 7 keeps the embedded NUL byte in the string.
  auto garbled = dir.write("g.ini", std::string("\x00\xFF[[[=\x81", 7));
  EXPECT_EQ(IniFile::load(garbled).readInt("A", "b", 4), 4);
}

// Each child writes its own section; if update did not read, change and write as one step, writers
// would overwrite each other's keys and some would read back -1.
TEST(IniFile, ConcurrentWritersOfDifferentKeysLoseNothing) {
  fakes::TempDir dir;
  std::string path = dir.file("Tovela.ini");
  constexpr int kProcs = 4, kWrites = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kWrites; ++i)
        IniFile::update(path, [&](IniFile& f) {
          f.writeInt("S" + std::to_string(p), "k" + std::to_string(i), i);
        });
      // _exit ends the child without running gtest teardown or atexit handlers meant for the
      // parent.
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  auto ini = IniFile::load(path);
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(ini.readInt("S" + std::to_string(p), "k" + std::to_string(i), -1), i);
}

TEST(IniFile, NonCp932ValuesSurviveAWrite) {
  fakes::TempDir dir;
  std::string path = dir.file("x.ini");
  ASSERT_TRUE(
      IniFile::update(path, [](IniFile& f) { f.writeString("SETUP", "History1", "/m/😀/a.cas"); }));
  EXPECT_EQ(IniFile::load(path).readString("SETUP", "History1", ""), "/m/😀/a.cas");
}

// A settings file that is a FIFO or a link to /dev/zero gives the defaults at once, and a
// write neither hangs on it nor replaces it.
TEST(IniFile, SettingsFileThatIsNoFileGivesDefaultsAtOnce) {
  fakes::TempDir dir;
  const std::string fifo = dir.file("fifo.ini"), zero = dir.file("zero.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  // The bounded child turns a blocking read into a failed test instead of a hang.
  tovela::testing::expectInBoundedChild([&] {
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const auto& path : {fifo, zero}) {
      ok = ok && IniFile::load(path).readInt("SETUP", "Interval", 5) == 5;
      ok = ok && !IniFile::update(path, [](IniFile& f) { f.writeInt("SETUP", "Interval", 9); });
    }
    return ok && std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
  });
  struct stat st {};
  // The FIFO must still be a FIFO, so the failed update did not replace it with a regular file.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The settings file is read by the plain rule: "ﾃｽ" in CP932 (C3 BD, also UTF-8 "ý") is
// CP932, and bytes no encoding explains come back unchanged when another key is written.
TEST(IniFile, Cp932ValuesAndUnexplainedBytesSurviveAWrite) {
  fakes::TempDir dir;
  const std::string before =
      "[SETUP]\r\nCasDir=/m/\xC3\xBD\r\nHistory1=/m/\x81\x7F.cas\r\nFileDir=/m/\x95\x5C\r\n";
  const std::string path = dir.write("Tovela.ini", before);
  auto ini = IniFile::load(path);
  EXPECT_EQ(ini.readString("SETUP", "CasDir", ""), "/m/ﾃｽ");
  EXPECT_EQ(ini.readString("SETUP", "FileDir", ""), "/m/表");
  ASSERT_TRUE(IniFile::update(path, [](IniFile& f) { f.writeInt("SETUP", "AddOk", 1); }));
  // The file must be the old bytes exactly, with only the new key appended at the end of SETUP.
  EXPECT_EQ(*fs::readFile(path), before + "AddOk=1\r\n");
  // The kept bytes name the same file again.
  const std::string history = IniFile::load(path).readString("SETUP", "History1", "");
  // The bytes 81 7F, undefined in CP932, come back as the same bytes on disk.
  EXPECT_EQ(text::toDiskBytes(history), "/m/\x81\x7F.cas");
}
