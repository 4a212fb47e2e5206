// SPDX-License-Identifier: MIT
#pragma once
// The jukebox's options in memory, with their profile keys and defaults in one place, and
// the cassette history kept with them.
#include <array>
#include <string>

#include "platform/IniFile.h"

namespace tovela {

namespace key {
inline constexpr const char* kCasset = "CASSET";
inline constexpr const char* kSetup = "SETUP";
inline constexpr const char* kView = "VIEW";
inline constexpr const char* kMirusuke = "MIRUSUKE";
inline constexpr const char* kShell = "SHELL";

inline constexpr const char* kCassette = "Cassette";
inline constexpr const char* kReturn = "Return";
inline constexpr const char* kFileName = "FileName";
inline constexpr const char* kOpenFile = "OpenFile";
inline constexpr const char* kChange = "Change";
inline constexpr const char* kPlay = "Play";
inline constexpr const char* kAutoSaveTimer = "AutoSaveTimer";
inline constexpr const char* kBakChange = "BakChange";
inline constexpr const char* kBakOpenFile = "BakOpenFile";

inline constexpr const char* kAddOk = "AddOk";
inline constexpr const char* kDeleteFileOnError = "DeleteFileOnError";
inline constexpr const char* kAutoSave = "AutoSave";
inline constexpr const char* kMirusukeKey = "Mirusuke";
inline constexpr const char* kNotify = "Notify";
inline constexpr const char* kCasDir = "CasDir";
inline constexpr const char* kFileDir = "FileDir";
inline constexpr const char* kTimeAutoSave = "TimeAutoSave";
inline constexpr const char* kInterval = "Interval";
inline constexpr const char* kHistory = "History";
inline constexpr const char* kSoundFont = "SoundFont";

inline constexpr const char* kWidth = "Width";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kPath = "Path";

inline constexpr const char* kVisible = "Visible";
inline constexpr const char* kHow = "How";
// The display link's state of play (MIRUSUKE), as the exit leaves it: stopped.
inline constexpr const char* kLinkPlaySong = "PlaySong";
inline constexpr const char* kLinkPlayingIndex = "PlayingIndex";
inline constexpr const char* kLinkTotal = "Total";
inline constexpr const char* kLinkCurrent = "Current";
inline constexpr const char* kLinkStop = "Stop";
inline constexpr const char* kShellEx = "ShellEx";
}  // namespace key

inline constexpr const char* kNoHistoryCaption = "(なし)";
inline constexpr int kHistorySize = 5;

struct WindowBounds {
  int left = 267;
  int top = 145;
  int width = 257;
  int height = 385;
  bool operator==(const WindowBounds&) const = default;
};

struct Settings {
  bool cassette = true;       // tape play: an opened cassette resumes where it stopped
  int addOk = 2;              // duplicate songs: 0 add, 1 skip, 2 ask
  int deleteFileOnError = 2;  // unplayable songs: 0 remove, 1 skip, 2 warn
  bool autoSave = false;      // save a changed cassette at exit without asking
  bool mirusuke = false;      // feed the companion display program
  int notify = 0;             // after the last song: 0 again, 1 shuffle and again, 2 change
  std::string casDir;         // folder of the cassette dialogs
  std::string fileDir;        // folder of the add-songs dialog
  bool timeAutoSave = false;  // recovery copy on a timer
  int interval = 5;           // minutes between timed saves
  WindowBounds bounds;
  bool pathView = true;  // true: paths shown, false: titles shown
  int historyCount = 0;  // entries in use, 0..5
  std::array<std::string, kHistorySize> history{kNoHistoryCaption, kNoHistoryCaption,
                                                kNoHistoryCaption, kNoHistoryCaption,
                                                kNoHistoryCaption};
  std::string soundFont;  // General MIDI SoundFont for MIDI songs; empty: the standard one

  bool historyInUse() const { return historyCount >= 1 && historyCount <= kHistorySize; }
};

// Whether a file can serve as the SoundFont: a regular file ending in .sf2 or .sf3 (any
// case) that is a whole RIFF "sfbk" form (a SoundFont 2, or 3 with compressed samples).
enum class SoundFontCheck { Usable, Missing, NotSoundFont };
SoundFontCheck CheckSoundFont(const std::string& path);
bool SoundFontUsable(const std::string& path);

// Reads the options in the start-up order; `current` supplies the window bounds' defaults.
Settings LoadSettings(const IniFile& ini, const WindowBounds& current = {});

// --- the history of the last five cassettes, newest first ---
// A cassette opened or saved: moved to the top when it is there, else added at the top.
void UpdateHistory(Settings& settings, const std::string& name);
void AddHistory(Settings& settings, const std::string& name);
// Entry k (1..5) moves to the top under the given name.
void MoveHistoryToTop(Settings& settings, int k, const std::string& name);

}  // namespace tovela
