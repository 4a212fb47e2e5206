#pragma once
// Where the jukebox's files live. Programs shipped beside the jukebox (hensuke, the companion
// display program, help pages) are in the program folder; everything the jukebox writes is in
// the data folder ($XDG_CONFIG_HOME/tovela, default ~/.config/tovela).
#include <string>

namespace tovela {

struct AppPaths {
  std::string programDir;  // the executable's folder, no trailing separator
  std::string dataDir;     // created on first start
  std::string helpFile;    // program folder + "/help/index.html"
  std::string undoFile;    // "Temp.~cas"
  std::string iniFile;     // "Tovela.ini"
  std::string bakFile;     // "Cas.bak"
  std::string handoffFile; // "Cas.ini": the content of a cassette left unsaved at exit
  std::string handoffQueue;  // "Handoff.txt": names handed over by later copies, in batches
  std::string tempMid;     // "Temp.mid": the first name of the temporary play file
  std::string lockFile;    // "TOVELA.lock"
  std::string converterProgram;  // "hensuke" beside the jukebox
  std::string displayProgram;    // "mirusuke" beside the jukebox

  // The standard places: program folder from /proc/self/exe, data folder from the
  // environment. Does not create anything.
  static AppPaths standard();
  // All files under one data folder and one program folder (tests).
  static AppPaths under(const std::string& programDir, const std::string& dataDir);
  // Creates the data folder; false when it cannot be made.
  bool ensureDataDir() const;
};

std::string executableDir();

}  // namespace tovela
