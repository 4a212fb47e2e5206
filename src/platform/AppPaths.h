// SPDX-License-Identifier: MIT
#pragma once
// Where the jukebox's files live. Programs shipped beside the jukebox (hensuke, the companion
// display program) are found beside the running executable, then on PATH; data files shipped
// with it (help pages, the demo songs, the character picture) in the executable's folder (a
// build tree: build/bin/help/...) or else in <exe dir>/../share/tovela (an installed copy).
// Everything the jukebox writes is in the data folder ($XDG_CONFIG_HOME/tovela, default
// ~/.config/tovela).
#include <string>

namespace tovela {

struct AppPaths {
  std::string programDir;        // the executable's folder, no trailing separator
  std::string shareDir;          // the folder of the shipped data files (see above)
  std::string dataDir;           // created on first start
  std::string helpFile;          // "help/index.html" among the shipped data files
  std::string demoDir;           // "demo" among the shipped data files
  std::string undoFile;          // "Temp.~cas"
  std::string iniFile;           // "Tovela.ini"
  std::string bakFile;           // "Cas.bak"
  std::string handoffFile;       // "Cas.ini": the content of a cassette left unsaved at exit
  std::string handoffQueue;      // "Handoff.txt": names handed over by later copies, in batches
  std::string tempMid;           // "Temp.mid": the first name of the temporary play file
  std::string lockFile;          // "TOVELA.lock"
  std::string converterProgram;  // "hensuke"
  std::string displayProgram;    // "mirusuke"

  // The standard places: program folder from /proc/self/exe, data folder from
  // standardDataDir(). Creates nothing but, without any home folder, the private folder.
  static AppPaths standard();
  // The layout of an executable in exeDir: shipped programs and data files looked up as
  // described above. Creates nothing.
  static AppPaths forExecutable(const std::string& exeDir, const std::string& dataDir);
  // All files under one data folder and one program folder, with no look-up (tests).
  static AppPaths under(const std::string& programDir, const std::string& dataDir);
  // A shipped data file by its relative name ("help/index.html"): in the program folder
  // when it is there, else in shareDir.
  std::string dataFile(const std::string& relative) const;
  // Creates the data folder; false when it cannot be made.
  bool ensureDataDir() const;
};

std::string executableDir();

// The data folder: $XDG_CONFIG_HOME/tovela when that is an absolute path, else
// <home>/.config/tovela with the home from HOME or, when HOME is unset or not absolute, from
// the password database. Never a shared, predictable folder: without any usable home, a
// private folder made with mkdtemp (mode 0700) under $TMPDIR or /tmp, which lasts one run;
// empty when even that fails.
std::string standardDataDir();

// The share folder of an executable in exeDir: exeDir itself when it holds the shipped data
// ("help" or "demo"), else <exeDir>/../share/tovela when that exists, else exeDir.
std::string findShareDir(const std::string& exeDir);
// A program shipped with the jukebox: <exeDir>/<name> when it is an executable file there,
// else the first executable <dir>/<name> of the absolute folders on PATH, else
// <exeDir>/<name> (which then fails to start with the usual message).
std::string findProgram(const std::string& exeDir, const std::string& name);

}  // namespace tovela
