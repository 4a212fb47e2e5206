// SPDX-License-Identifier: MIT
#pragma once
// The settings dialog TSetupForm: created once at start-up, shown without blocking the main
// window, hidden again when closed. Its logic is the core's (setup/SetupCommands.h); the
// dialog shows the core's controls and hands every edit back before each handler runs.
#include <QDialog>
#include <functional>
#include <map>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tovela {

class Jukebox;

class TSetupForm final : public QDialog {
 public:
  // `run` runs one command the way the main window runs its own (then shows the result).
  using Runner = std::function<void(const std::function<void()>&)>;
  TSetupForm(Jukebox& jb, Runner run, QWidget* parent = nullptr);

  // 設定 › TOVELAの設定 and the tray menu's item: shown without blocking, or brought forward.
  void ShowDialog();

  QCheckBox* CbCasset = nullptr;
  QCheckBox* CbAutoSave = nullptr;
  QCheckBox* CbTimeAutoSave = nullptr;
  QLineEdit* EdAutoSaveTime = nullptr;
  QLabel* Label1 = nullptr;
  QCheckBox* CbMirusuke = nullptr;
  QGroupBox* RgNotify = nullptr;
  QGroupBox* RgDelFile = nullptr;
  QGroupBox* RgAddOk = nullptr;
  QPushButton* BtSetup = nullptr;
  QPushButton* BtCancel = nullptr;
  QTabWidget* Pages = nullptr;
  QLineEdit* EdSoundFont = nullptr;
  QPushButton* BtSoundFont = nullptr;
  QPushButton* BtSoundFontDefault = nullptr;
  // The item index a radio group shows (-1: none).
  int ItemIndex(QGroupBox* group) const;
  void SetItemIndex(QGroupBox* group, int index);

  void BtSetupClick();
  void BtCancelClick();
  void CbTimeAutoSaveClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape is the cancel button.
  void reject() override;

 private:
  QGroupBox* RadioGroup(QWidget* page, const char* name, const char* caption,
                        std::initializer_list<const char*> items, int top);
  void BuildSoundFontPage(QWidget* page);
  // Controls -> core, before a handler runs; core -> controls, after it.
  void Collect();
  void ShowControls();

  Jukebox& jb_;
  Runner run_;
  std::map<QGroupBox*, QButtonGroup*> groups_;
};

}  // namespace tovela
