#include "platform/AppPaths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/FileUtil.h"

namespace tovela {

std::string executableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fs::currentDir();
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

AppPaths AppPaths::under(const std::string& programDir, const std::string& dataDir) {
  AppPaths p;
  p.programDir = programDir;
  p.dataDir = dataDir;
  p.helpFile = programDir + "/help/index.html";
  p.undoFile = dataDir + "/Temp.~cas";
  p.iniFile = dataDir + "/Tovela.ini";
  p.bakFile = dataDir + "/Cas.bak";
  p.handoffFile = dataDir + "/Cas.ini";
  p.handoffQueue = dataDir + "/Handoff.txt";
  p.tempMid = dataDir + "/Temp.mid";
  p.lockFile = dataDir + "/TOVELA.lock";
  p.converterProgram = programDir + "/hensuke";
  p.displayProgram = programDir + "/mirusuke";
  return p;
}

AppPaths AppPaths::standard() {
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    config = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    config = std::string(h) + "/.config";
  } else {
    config = "/tmp";
  }
  return under(executableDir(), config + "/tovela");
}

bool AppPaths::ensureDataDir() const { return fs::makeDirs(dataDir); }

}  // namespace tovela
