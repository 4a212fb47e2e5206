#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "Fakes.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"

using namespace tovela;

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
    EXPECT_EXIT(
        {
          if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
          std::_Exit(attempt() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  chmod(dir.file("sub").c_str(), 0755);
  EXPECT_EQ(*fs::readFile(f), "keep");
}

TEST(FileUtil, WriteIntoMissingFolderFails) {
  fakes::TempDir dir;
  EXPECT_FALSE(fs::writeFileAtomic(dir.file("no/such/a.cas"), "x"));
}

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease) {
  fakes::TempDir dir;
  InstanceLock a, b;
  EXPECT_TRUE(a.acquire(dir.file("TOVELA.lock")));
  EXPECT_FALSE(b.acquire(dir.file("TOVELA.lock")));
  a.release();
  EXPECT_TRUE(b.acquire(dir.file("TOVELA.lock")));
}
