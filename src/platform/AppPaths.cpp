// SPDX-License-Identifier: MIT
#include "platform/AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/FileUtil.h"

namespace tovela {
namespace {

// A null pointer counts as not absolute, so an unset environment variable simply falls through to
// the next choice, as does a relative value.
bool isAbsolute(const char* p) { return p && p[0] == '/'; }

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Both tests are needed: a folder with the same name also carries an execute bit and would pass
  // access() alone.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The home folder the password database gives the user, when it is a folder.
std::string passwordHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes then holds the entry's strings.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // The entry of the effective user; a failed lookup or no entry gives an empty string, and
  // standardDataDir goes on to the private folder.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  // A relative home or one that is no existing folder is refused the same way.
  if (!isAbsolute(found->pw_dir) || !fs::isDirectory(found->pw_dir)) return {};
  return found->pw_dir;
}

std::string privateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR counts only when absolute and an existing folder.
  std::string base = isAbsolute(tmp) && fs::isDirectory(tmp) ? tmp : "/tmp";
  std::string tmpl = base + "/tovela-XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
  // template.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return {};
  return name.data();
}

}  // namespace

std::string executableDir() {
  char buf[PATH_MAX];
  // readlink does not terminate the name, and one byte stays spare; any failure, such as no /proc,
  // falls back to the current folder.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fs::currentDir();
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  // "/usr/bin/tovela" has its last slash at 8 and gives "/usr/bin"; "/tovela" has it at 0 and
  // gives "/" rather than an empty string.
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string standardDataDir() {
  // The folder need not exist yet: ensureDataDir creates it.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); isAbsolute(x))
    return std::string(x) + "/tovela";
  std::string home;
  if (const char* h = std::getenv("HOME"); isAbsolute(h)) home = h;
  if (home.empty()) home = passwordHome();
  // A home of "/" gives "/.config/tovela", not "//.config/tovela".
  if (!home.empty()) return (home == "/" ? std::string() : home) + "/.config/tovela";
  return privateFolder();
}

std::string findShareDir(const std::string& exeDir) {
  // Either folder beside the executable marks a build tree.
  if (fs::isDirectory(exeDir + "/help") || fs::isDirectory(exeDir + "/demo")) return exeDir;
  // Resolved lexically: exeDir "/usr/bin" gives "/usr/share/tovela".
  std::string installed = fs::absolutePath("../share/tovela", exeDir);
  if (fs::isDirectory(installed)) return installed;
  return exeDir;
}

std::string findProgram(const std::string& exeDir, const std::string& name) {
  const std::string beside = exeDir + "/" + name;
  if (isExecutableFile(beside)) return beside;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      std::size_t colon = rest.find(':');
      // With no colon left, substr takes the rest: "/bin::/usr/bin" yields "/bin", "", "/usr/bin"
      // in turn.
      std::string_view dir = rest.substr(0, colon);
      // Only absolute folders: an empty or relative entry would run whatever the current
      // folder holds.
      if (!dir.empty() && dir.front() == '/') {
        std::string candidate = std::string(dir) + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
      }
      // The last entry has been tried.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return beside;
}

AppPaths AppPaths::under(const std::string& programDir, const std::string& dataDir) {
  AppPaths p;
  p.programDir = programDir;
  // Equal to programDir, so dataFile always answers with the file beside the program.
  p.shareDir = programDir;
  p.dataDir = dataDir;
  p.helpFile = programDir + "/help/index.html";
  p.demoDir = programDir + "/demo";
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

AppPaths AppPaths::forExecutable(const std::string& exeDir, const std::string& dataDir) {
  AppPaths p = under(exeDir, dataDir);
  // shareDir must be set before dataFile runs, since dataFile compares it with programDir.
  p.shareDir = findShareDir(exeDir);
  p.helpFile = p.dataFile("help/index.html");
  p.demoDir = p.dataFile("demo");
  p.converterProgram = findProgram(exeDir, "hensuke");
  p.displayProgram = findProgram(exeDir, "mirusuke");
  return p;
}

AppPaths AppPaths::standard() { return forExecutable(executableDir(), standardDataDir()); }

std::string AppPaths::dataFile(const std::string& relative) const {
  const std::string beside = programDir + "/" + relative;
  // A file beside the program wins whenever it exists, so a build tree's help folder is used even
  // when an installed share folder was found.
  if (shareDir == programDir || fs::exists(beside)) return beside;
  return shareDir + "/" + relative;
}

// An empty dataDir (the private folder could not be made) is false without trying to create
// anything.
bool AppPaths::ensureDataDir() const { return !dataDir.empty() && fs::makeDirs(dataDir); }

}  // namespace tovela
