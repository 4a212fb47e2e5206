// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Fakes.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"

using namespace tovela;

namespace {

// Sets an environment variable for one scope (nullptr: unset).
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string executable(const fakes::TempDir& dir, const std::string& name) {
  std::string p = dir.write(name, "#!/bin/sh\n");
  chmod(p.c_str(), 0755);
  return p;
}

}  // namespace

// Without HOME the data folder is the user's own home from the password database, never a
// shared, predictable folder under /tmp.
TEST(AppPaths, WithoutHomeTheDataFolderIsTheUsersOwn) {
  passwd* pw = getpwuid(geteuid());
  if (!pw || !pw->pw_dir || !fs::isDirectory(pw->pw_dir))
    GTEST_SKIP() << "no home folder in the password database";
  const std::string want = std::string(pw->pw_dir) + "/.config/tovela";
  EnvVar xdg("XDG_CONFIG_HOME", nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    EnvVar h("HOME", home);
    EXPECT_EQ(AppPaths::standard().dataDir, want == "//.config/tovela" ? "/.config/tovela" : want);
  }
  EnvVar h("HOME", "/home/someone");
  EXPECT_EQ(standardDataDir(), "/home/someone/.config/tovela");
  EnvVar x("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(standardDataDir(), "/cfg/tovela");
}

// A user the password database does not know gets a private folder of its own.
TEST(AppPaths, WithoutAnyHomeTheDataFolderIsPrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  fakes::TempDir tmp;
  chmod(tmp.path().c_str(), 0777);
  auto check = [&] {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("TMPDIR", tmp.path().c_str(), 1);
    if (setgid(54321) != 0 || setuid(54321) != 0 || getpwuid(54321)) return false;
    std::string a = standardDataDir(), b = standardDataDir();
    struct stat st {};
    return !a.empty() && a != b && a.rfind(tmp.path() + "/tovela-", 0) == 0 &&
           stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == 54321;
  };
  EXPECT_EXIT(std::_Exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Shipped programs and data files in a build tree (all in build/bin) and in an installed
// copy (bin/ and share/tovela/).
TEST(AppPaths, FindsShippedFilesInBuildAndInstalledLayouts) {
  fakes::TempDir dir;
  const std::string R = dir.path();
  executable(dir, "build/bin/hensuke");
  executable(dir, "build/bin/mirusuke");
  dir.write("build/bin/help/index.html", "");
  dir.write("build/bin/demo/kaeru.mid", "");
  executable(dir, "inst/bin/hensuke");
  dir.write("inst/share/tovela/help/index.html", "");
  dir.write("inst/share/tovela/demo/kaeru.mid", "");
  dir.write("inst/share/tovela/ponkichi.png", "");
  executable(dir, "path/mirusuke");
  dir.write("notexec/mirusuke", "");
  EnvVar path("PATH", (R + "/notexec::relative:" + R + "/path:/usr/bin").c_str());

  AppPaths b = AppPaths::forExecutable(R + "/build/bin", R + "/data");
  EXPECT_EQ(b.shareDir, R + "/build/bin");
  EXPECT_EQ(b.helpFile, R + "/build/bin/help/index.html");
  EXPECT_EQ(b.demoDir, R + "/build/bin/demo");
  EXPECT_EQ(b.converterProgram, R + "/build/bin/hensuke");
  EXPECT_EQ(b.displayProgram, R + "/build/bin/mirusuke");
  EXPECT_EQ(b.iniFile, R + "/data/Tovela.ini");

  AppPaths i = AppPaths::forExecutable(R + "/inst/bin", R + "/data");
  EXPECT_EQ(i.programDir, R + "/inst/bin");
  EXPECT_EQ(i.shareDir, R + "/inst/share/tovela");
  EXPECT_EQ(i.helpFile, R + "/inst/share/tovela/help/index.html");
  EXPECT_EQ(i.demoDir, R + "/inst/share/tovela/demo");
  EXPECT_EQ(i.dataFile("ponkichi.png"), R + "/inst/share/tovela/ponkichi.png");
  EXPECT_EQ(i.converterProgram, R + "/inst/bin/hensuke");
  // Not beside the executable: the first executable one on PATH (absolute folders only).
  EXPECT_EQ(i.displayProgram, R + "/path/mirusuke");

  // Found nowhere: the name beside the executable, which then fails with the usual message.
  EXPECT_EQ(findProgram(R + "/inst/bin", "no-such-tool"), R + "/inst/bin/no-such-tool");
}
