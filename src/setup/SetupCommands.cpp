// SPDX-License-Identifier: MIT
#include "setup/SetupCommands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela {

namespace {
// The longest interval whose milliseconds the timer holds.
constexpr long long kMaxIntervalMinutes = 35791;

bool isProgram(const std::string& path) {
  return !path.empty() && fs::isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A whole decimal number (with an optional minus sign), or nothing.
std::optional<long long> wholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// What is wrong with a SoundFont file, naming it; empty when it serves.
std::string soundFontProblem(const std::string& path) {
  switch (CheckSoundFont(path)) {
    case SoundFontCheck::Usable:
      return {};
    case SoundFontCheck::Missing:
      return "SoundFontファイル " + path + " が見つかりません。";
    case SoundFontCheck::NotSoundFont:
      break;
  }
  return "ファイル " + path + " はSoundFont（.sf2、.sf3）ではありません。";
}
}  // namespace

void SetupCommands::FormCreate() {
  displayPresent_ = isProgram(s_.paths().displayProgram);
  if (!displayPresent_) s_.DisplayProgramMissing();
  FillControls();
  StartDisplayProgram();
  // The player already took the standard SoundFont in its place when the settings were read.
  if (!s_.settings().soundFont.empty()) {
    if (const std::string problem = soundFontProblem(s_.settings().soundFont); !problem.empty())
      s_.prompts.message(problem + "\n標準のSoundFontで再生します。", setup_texts::kTitle,
                         MsgIcon::Warning, MsgButtons::Ok);
  }
}

void SetupCommands::FillControls() {
  const Settings& o = s_.settings();
  controls.casset = o.cassette;
  controls.autoSave = o.autoSave;
  controls.timeAutoSave = o.timeAutoSave;
  controls.mirusuke = o.mirusuke;
  controls.mirusukeEnabled = displayPresent_;
  controls.notify = o.notify;
  controls.delFile = o.deleteFileOnError;
  controls.addOk = o.addOk;
  controls.autoSaveTimeEnabled = o.timeAutoSave;
  controls.autoSaveTime = o.timeAutoSave ? std::to_string(o.interval) : std::string();
  controls.soundFont = o.soundFont;
}

void SetupCommands::CbTimeAutoSaveClick() {
  controls.autoSaveTimeEnabled = controls.timeAutoSave;
  if (controls.timeAutoSave)
    controls.autoSaveTime = std::string("5");
  else
    controls.autoSaveTime.clear();
}

bool SetupCommands::SoundFontChosen(const std::string& path) {
  const std::string problem = soundFontProblem(path);
  if (!problem.empty()) {
    // The one in use stays: a file that is no SoundFont would leave MIDI songs silent.
    s_.prompts.message(problem + "\n今のSoundFontのままにします。", setup_texts::kTitle,
                       MsgIcon::Error, MsgButtons::Ok);
    return false;
  }
  controls.soundFont = path;
  return true;
}

void SetupCommands::Refuse(const std::string& text) {
  s_.prompts.message(text, setup_texts::kTitle, MsgIcon::Error, MsgButtons::Ok);
  blocked_ = true;
}

bool SetupCommands::BtSetupClick() {
  long long minutes = 0;
  if (controls.timeAutoSave) {
    const std::string text = trimmed(controls.autoSaveTime);
    if (text.empty()) {
      Refuse(setup_texts::kIntervalEmpty);
      return false;
    }
    // Text that is not a number gets a message of its own, and nothing is applied.
    const auto number = wholeNumber(text);
    if (!number) {
      Refuse(setup_texts::kIntervalNotNumber);
      return false;
    }
    if (*number < 1 || *number > kMaxIntervalMinutes) {
      Refuse(setup_texts::kIntervalInvalid);
      return false;
    }
    minutes = *number;
  }
  const std::string& font = controls.soundFont;
  if (!font.empty()) {
    if (const std::string problem = soundFontProblem(font); !problem.empty()) {
      Refuse(problem);
      return false;
    }
  }

  Settings o = s_.settings();
  o.autoSave = controls.autoSave;
  o.cassette = controls.casset;
  o.timeAutoSave = controls.timeAutoSave;
  o.mirusuke = controls.mirusuke && displayPresent_;
  o.notify = controls.notify;
  o.deleteFileOnError = controls.delFile;
  o.addOk = controls.addOk;

  // The timer runs exactly while timed saves are on; turned off, it keeps its interval.
  if (o.timeAutoSave) o.interval = static_cast<int>(minutes);
  s_.Request(WindowRequest::AutoSaveTimer(
      o.timeAutoSave,
      static_cast<int>(std::clamp<long long>(o.interval, 0, kMaxIntervalMinutes) * 60000)));

  o.soundFont = font;
  s_.ConfirmOptions(o);
  // Takes effect at the next song opened.
  s_.player.setSoundFont(font);

  StartDisplayProgram();
  blocked_ = false;
  confirmed_ = true;
  return true;
}

void SetupCommands::BtCancelClick() {
  blocked_ = false;
  confirmed_ = false;
}

void SetupCommands::FormClose() {
  if (confirmed_) {
    confirmed_ = false;
    return;
  }
  // Cancel or the close box: an abandoned edit is forgotten.
  FillControls();
}

void SetupCommands::StartDisplayProgram() {
  IniChanges w;
  if (s_.settings().mirusuke) {
    // No arguments; a program that fails to start is not reported.
    s_.shell.startProgram(s_.paths().displayProgram, {});
    w.writeBool(key::kMirusuke, key::kVisible, true);
  } else {
    w.writeBool(key::kMirusuke, key::kVisible, false);
  }
  w.commit(s_.paths().iniFile);
}

void SetupCommands::OpenSettings() { s_.Request(WindowRequest::ShowSetup()); }

void SetupCommands::OpenHelpPages() {
  s_.CancelRename();
  s_.OpenHelp();
}

void SetupCommands::ShowAbout() { s_.Request(WindowRequest::ShowAbout(false)); }

}  // namespace tovela
