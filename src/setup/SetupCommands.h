// SPDX-License-Identifier: MIT
#pragma once
// The settings dialog TSetupForm without its widgets: what its controls hold, its checks and
// messages, applying the options, starting the companion display program; and the menu
// items that open the dialog, the help pages and the about box.
#include <string>

#include "session/Session.h"

namespace tovela {

// The dialog's controls, as the window shows them and the user edits them.
struct SetupControls {
  bool casset = true;                // CbCasset
  bool autoSave = false;             // CbAutoSave
  bool timeAutoSave = false;         // CbTimeAutoSave
  std::string autoSaveTime;          // EdAutoSaveTime (minutes)
  bool autoSaveTimeEnabled = false;  // EdAutoSaveTime and Label1
  bool mirusuke = false;             // CbMirusuke
  bool mirusukeEnabled = false;
  int notify = 0;         // RgNotify
  int delFile = 2;        // RgDelFile
  int addOk = 2;          // RgAddOk
  std::string soundFont;  // the SoundFont line (empty: the standard one)
  bool operator==(const SetupControls&) const = default;
};

namespace setup_texts {
inline constexpr const char* kTitle = "TOVELA 設定エラー";
inline constexpr const char* kIntervalEmpty = "自動保存の間隔時間を入力してください。";
inline constexpr const char* kIntervalInvalid = "自動保存の間隔時間が不正です。";
inline constexpr const char* kIntervalNotNumber =
    "自動保存の間隔時間は半角の数字で入力してください。";
}  // namespace setup_texts

class SetupCommands {
 public:
  explicit SetupCommands(Session& session) : s_(session) {}

  SetupControls controls;
  // Set by a successful confirmation; tested and cleared when the dialog closes.
  bool confirmed() const { return confirmed_; }
  // Set by a failed check; the dialog refuses to close until it is cleared.
  bool blocked() const { return blocked_; }
  // Whether the companion display program was found when the dialog was created.
  bool displayProgramPresent() const { return displayPresent_; }

  // Creation, once at start-up after the main window has read the settings.
  void FormCreate();
  // The check box was toggled (controls.timeAutoSave holds its new state).
  void CbTimeAutoSaveClick();
  // Confirm: checks the interval and the SoundFont, applies the options. True when the
  // dialog is to close.
  bool BtSetupClick();
  void BtCancelClick();
  // A SoundFont file chosen on the MIDI page: taken into the controls when it is one; refused
  // with a message naming it otherwise, the line keeping what it held.
  bool SoundFontChosen(const std::string& path);
  // False refuses closing.
  bool FormCloseQuery() const { return !blocked_; }
  void FormClose();

  // --- menu items ---
  void OpenSettings();   // 設定 › TOVELAの設定 (and the tray menu's item)
  void OpenHelpPages();  // 目次
  void ShowAbout();      // バージョン情報

 private:
  // Puts the options into the controls.
  void FillControls();
  // Starts the companion display program when its option is on and records in the settings
  // file whether it was started.
  void StartDisplayProgram();
  void Refuse(const std::string& text);

  Session& s_;
  bool confirmed_ = false;
  bool blocked_ = false;
  bool displayPresent_ = false;
};

}  // namespace tovela
