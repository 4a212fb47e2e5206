/*
 * Builds a Settings value from the INI file, with a default for each missing key; the window
 * bounds default to the current window's, and every integer read is clamped into int range.
 */
#include "cassette/Settings.h"

#include <climits>

namespace tovela {
namespace {
int toInt(long long v) {
  // Saturates rather than truncates, so a stored 3000000000 becomes INT_MAX instead of wrapping to
  // a negative value.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}
}  // namespace

Settings LoadSettings(const IniFile& ini, const WindowBounds& current) {
  using namespace key;
  Settings s;
  s.cassette = ini.readBool(kCasset, kCassette, true);
  s.addOk = toInt(ini.readInt(kSetup, kAddOk, 2));
  s.deleteFileOnError = toInt(ini.readInt(kSetup, kDeleteFileOnError, 2));
  s.autoSave = ini.readBool(kSetup, kAutoSave, false);
  s.mirusuke = ini.readBool(kSetup, kMirusukeKey, false);
  s.notify = toInt(ini.readInt(kSetup, kNotify, 0));
  s.casDir = ini.readString(kSetup, kCasDir, "");
  s.fileDir = ini.readString(kSetup, kFileDir, "");
  s.timeAutoSave = ini.readBool(kSetup, kTimeAutoSave, false);
  s.interval = toInt(ini.readInt(kSetup, kInterval, 5));
  s.bounds.width = toInt(ini.readInt(kView, kWidth, current.width));
  s.bounds.height = toInt(ini.readInt(kView, kHeight, current.height));
  s.bounds.top = toInt(ini.readInt(kView, kTop, current.top));
  s.bounds.left = toInt(ini.readInt(kView, kLeft, current.left));
  s.pathView = ini.readBool(kView, kPath, true);

  s.historyCount = toInt(ini.readInt(kSetup, kHistory, 0));
  if (s.historyInUse()) {
    // Keys are numbered from 1, so key suffix k fills slot k - 1 (suffix 1 goes to history[0]); a
    // missing key leaves that slot's current value.
    for (int k = s.historyCount; k >= 1; --k) {
      auto& entry = s.history[static_cast<std::size_t>(k - 1)];
      entry = ini.readString(kSetup, std::string(kHistory) + std::to_string(k), entry);
    }
  }
  return s;
}

}  // namespace tovela
