// SPDX-License-Identifier: MIT
#include "model/Settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "model/Paths.h"
#include "platform/FileUtil.h"

namespace tovela {
namespace {
// Profile numbers are 64-bit; out-of-range values are pinned, not wrapped: 5000000000 becomes
// INT_MAX.
int toInt(long long v) {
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
  s.soundFont = ini.readString(kSetup, kSoundFont, "");

  // A damaged count names no more entries than the file holds, and at most five.
  s.historyCount = std::clamp(toInt(ini.readInt(kSetup, kHistory, 0)), 0, kHistorySize);
  // Reading stops at the first empty or "(なし)" entry and shortens the count to the entries before
  // it. With a count of 3 and entry 2 empty, the count becomes 1 and the other slots keep their
  // "(なし)" defaults.
  for (int k = 1; k <= s.historyCount; ++k) {
    const std::string key = std::string(kHistory) + std::to_string(k);
    const std::string entry = ini.readString(kSetup, key, "");
    if (entry.empty() || entry == kNoHistoryCaption) {
      s.historyCount = k - 1;
      break;
    }
    s.history[static_cast<std::size_t>(k - 1)] = entry;
  }
  return s;
}

SoundFontCheck CheckSoundFont(const std::string& path) {
  // The cheap tests come first: existence, then extension, then the 12-byte header, then the file
  // size.
  if (path.empty() || !fs::isRegularFile(path)) return SoundFontCheck::Missing;
  const std::string ext = UpperExtension(path);
  if (ext != ".SF2" && ext != ".SF3") return SoundFontCheck::NotSoundFont;
  const auto head = fs::readHead(path, 12);
  // The RIFF header holds "RIFF" in bytes 0-3, the form's size in bytes 4-7 and the form type in
  // bytes 8-11.
  if (!head || head->size() < 12 || head->compare(0, 4, "RIFF") != 0 ||
      head->compare(8, 4, "sfbk") != 0)
    return SoundFontCheck::NotSoundFont;
  // The form's declared size must fit in the file: a cut-off copy does not load.
  std::uint64_t declared = 0;
  // Bytes 4-7 are little-endian, so they are read from the highest byte down: 10 00 00 00 gives
  // 16, which needs a file of at least 24 bytes once the 8 header bytes are added.
  for (int i = 7; i >= 4; --i) declared = declared << 8 | static_cast<unsigned char>((*head)[i]);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || declared + 8 > size) return SoundFontCheck::NotSoundFont;
  return SoundFontCheck::Usable;
}

bool SoundFontUsable(const std::string& path) {
  return CheckSoundFont(path) == SoundFontCheck::Usable;
}

void UpdateHistory(Settings& settings, const std::string& name) {
  if (name.empty() || name == kNewCassetteName) return;
  int n = settings.historyCount;
  // The list is searched only when the count is 1..5; a found entry k moves to the top, and
  // anything else is added.
  if (n >= 1 && n <= kHistorySize) {
    for (int k = n; k >= 1; --k) {
      if (settings.history[static_cast<std::size_t>(k - 1)] == name) {
        MoveHistoryToTop(settings, k, name);
        return;
      }
    }
  }
  AddHistory(settings, name);
}

void MoveHistoryToTop(Settings& settings, int k, const std::string& name) {
  // Entries above k each shift down one slot and entries below k stay put. For k = 3, slot 2 takes
  // slot 1, slot 1 takes slot 0, and the name goes into slot 0.
  for (int j = k - 1; j >= 1; --j)
    settings.history[static_cast<std::size_t>(j)] =
        settings.history[static_cast<std::size_t>(j - 1)];
  settings.history[0] = name;
}

void AddHistory(Settings& settings, const std::string& name) {
  int n = settings.historyCount;
  // With a full list of five, only four entries shift, so the oldest is overwritten and the count
  // stays at 5.
  if (n > 4) n = 4;
  if (n < 0 || n > kHistorySize) n = 0;  // a count outside 0..5 from the file holds nothing
  for (int j = n; j >= 1; --j)
    settings.history[static_cast<std::size_t>(j)] =
        settings.history[static_cast<std::size_t>(j - 1)];
  settings.history[0] = name;
  settings.historyCount = n + 1;
}

}  // namespace tovela
