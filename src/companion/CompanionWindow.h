// SPDX-License-Identifier: MIT
#pragma once
// What the character needs from the windows: its own dialog, and the main window's lock
// timer and stay-on-top setting. The Qt forms implement these; tests use fakes.
#include <string>

namespace tovela {

// The character's dialog (TDialogForm). It holds no state of the character: the companion
// keeps the pending flag, the dialog only shows.
class CharacterDialog {
 public:
  virtual ~CharacterDialog() = default;
  // Lays the message out into the six lines and sizes the window; does not show it.
  virtual void SetCharacterText(const std::string& message) = 0;
  // The answer button's caption (the user's reply).
  virtual void SetReply(const std::string& caption) = 0;
  // The greeting with the reply "こちらこそ".
  virtual void ResetCharacterGreeting() = 0;
  // Shows the dialog modally: returns when it has closed, by its button or otherwise.
  virtual void ShowModal() = 0;
  // Shows the dialog and returns at once; the main window stays usable.
  virtual void ShowModeless() = 0;
  virtual bool IsShown() const = 0;
  // Raises the dialog above other windows when it is shown; a hidden one stays hidden.
  virtual void BringToFront() = 0;
  // The angriest stage: red background, no frame, maximised. Any close undoes it.
  virtual void Enrage() = 0;
  // Hides the dialog without answering (the program is ending).
  virtual void HideDialog() = 0;
};

// The main window's part: the 30-second lock timer (CasTimer) and the stay-on-top setting.
class CompanionHost {
 public:
  virtual ~CompanionHost() = default;
  // Starts the one-shot lock timer; its timeout comes back as Companion::CasTimerTimer.
  virtual void StartCasTimer(int ms) = 0;
  virtual void StopCasTimer() = 0;
  virtual bool CasTimerRunning() const = 0;
  // Keeps the main window above all other windows for the rest of the run.
  virtual void KeepMainWindowOnTop() = 0;
};

}  // namespace tovela
