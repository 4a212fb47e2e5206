// SPDX-License-Identifier: MIT
#pragma once
// The companion character ポンキチ: its switch, its turn after each song, the situations it
// presents, the escalation while a dialog of it stays unanswered, the one-song skip point and
// the 30-second window lock. It acts on the rest of the jukebox only through the session
// (ordinary commands and window requests) and on the windows through CompanionWindow.h.
#include <string>

#include "companion/CompanionWindow.h"
#include "session/Session.h"

namespace tovela {

// Titles of the character's message boxes.
inline constexpr const char* kSecurityTitle = "TOVELA セキュリティシステム";
inline constexpr const char* kNarrationTitle = "TOVELA ナレーションシステム";
inline constexpr const char* kReleaseTitle = "TOVELA 制限解除";

// The kinds of situation a turn can pick, in the order of their draw ranges.
enum class Situation {
  Shuffle,
  GoesHome,
  FakeCrash,
  HelpSetupAbout,
  WindowLock,
  Stop,
  SkipLater,
  Replay,
  Chatter
};

// What the draw r (below 146) picks.
Situation SituationOf(int r);

class Companion {
 public:
  explicit Companion(Session& session) : s_(session) {}

  // The windows; until they are attached the character does nothing.
  void attach(CharacterDialog* dialog, CompanionHost* host) {
    dialog_ = dialog;
    host_ = host;
  }

  // --- the turn ---
  // After a song, while the character is switched on. Re-entered from the tick while a modal
  // dialog of the character waits: nested turns find the dialog pending and climb the ladder
  // on it.
  void CharacterTurn();
  // Draws and presents a situation. True when it left its dialog on screen without modality
  // (the stop situation): the turn then treats it as pending at once.
  bool PickSituation();

  // --- handlers ---
  // The Help menu's "ポンキチ君登場！": switches the character on or off, or, while a dialog is
  // pending, shows the greeting.
  void ToggleCharacter();
  // The lock timer fired: the lock ends.
  void EndLock();
  // The dialog's answer button (the dialog closes itself afterwards).
  void BtResClick() { flags_.pending = false; }
  // The program is ending: the lock stops and the dialog goes away, so the event loops can
  // end; a situation whose dialog closes that way has no effect after it.
  void EndOfRun();

  // --- the situations; each takes its variant number ---
  void Chatter(int variant);
  void Replay(int variant);
  void SkipRemark(int variant);
  // Pauses the song in play and shows its dialog without modality. With no song in play it
  // shows the dialog alone.
  void StopSituation(int variant);
  void WindowLock(int variant);
  void HelpSetupAbout(int variant);
  void FakeCrash();
  void GoesHome(int variant);
  void ShuffleSituation(int variant);

  // Its flags: switched on, a dialog pending, the skip point.
  const CompanionFlags& flags() const { return flags_; }
  // Switches the character on or off (the menu's mark follows the flag).
  void Switch(bool on);

  // How many turns found a dialog pending since the last situation was picked.
  int ignoreCount() const { return ignoreCount_; }
  // The 30-second lock is on (CasTimer running).
  bool locked() const { return host_ && host_->CasTimerRunning(); }

 private:
  // The first steps of a situation with a dialog: the reply and the text.
  void Prepare(const std::string& message, const std::string& reply);
  // The dialog shown modally as pending. A dialog already on screen (left open without
  // modality) takes the new text where it is and is raised instead. False when the program
  // ended meanwhile: nothing may follow.
  bool ShowPending();
  // The common course of a situation with a dialog, up to its closing; false as above.
  bool Present(const std::string& message, const std::string& reply);
  void Escalate(int count);
  // The character has left: nothing waits for its answer any more.
  void Leave();
  void Close();

  // Tests start from flags of their own.
  friend struct CompanionTestAccess;
  Session& s_;
  CompanionFlags flags_;
  CharacterDialog* dialog_ = nullptr;
  CompanionHost* host_ = nullptr;
  int ignoreCount_ = 0;
  bool ended_ = false;
  // The character went home angry while a dialog of a situation was shown.
  bool dismissed_ = false;
};

}  // namespace tovela
