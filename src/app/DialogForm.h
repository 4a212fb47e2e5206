// SPDX-License-Identifier: MIT
#pragma once
// The companion character's dialog: its picture, six lines of text and one answer button
// whose caption is the user's reply. Created once at start-up and reused; the character
// (companion/Companion.h) decides what it says and when it shows.
#include <QDialog>
#include <array>

#include "companion/CompanionWindow.h"

class QLabel;
class QPushButton;

namespace tovela {

class Companion;

class TDialogForm final : public QDialog, public CharacterDialog {
 public:
  explicit TDialogForm(Companion& companion, QWidget* parent = nullptr);

  // --- CharacterDialog ---
  void SetCharacterText(const std::string& message) override;
  void SetReply(const std::string& caption) override;
  void ResetCharacterGreeting() override;
  void ShowModal() override;
  void ShowModeless() override;
  bool IsShown() const override { return isVisible(); }
  void BringToFront() override;
  void Enrage() override;
  void HideDialog() override;

  // The answer button: the appearance counts as answered, then the dialog closes.
  void BtResClick();

  QWidget* PbPonkichi = nullptr;
  std::array<QLabel*, 6> Text{};  // Text1 ... Text6
  QPushButton* BtRes = nullptr;
  // The background the picture's surround takes: the button face, or red when angry.
  QColor Background() const;
  bool angry() const { return angry_; }
  // The fixed dialog frame, from the first close on.
  bool fixedFrame() const { return closedOnce_; }
  // The client size the last text asked for.
  QSize TextSize() const { return textSize_; }

 protected:
  // Every close, by the button, the close box or Alt+F4 (FormClose).
  void done(int result) override;
  // Escape does not dismiss the character: only its close box, Alt+F4 or its answer do.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FormClose();
  Qt::WindowFlags Flags() const;
  void ApplyFlags();
  void ApplySize();
  void SetBackground(const QColor& colour);

  Companion& companion_;
  bool closedOnce_ = false;
  bool angry_ = false;
  bool blocked_ = false;
  QSize textSize_;
};

}  // namespace tovela
