// SPDX-License-Identifier: MIT
#pragma once
// The character's windows as fakes, and a core with songs on the fake player whose ticks
// run through the jukebox (so song ends give the character its turns).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FakeCore.h"
#include "companion/CharacterText.h"
#include "companion/Companion.h"
#include "companion/CompanionWindow.h"
#include "playback/Playback.h"

namespace tovela::fakes {

// Records what the dialog was told. A modal showing runs `whileOpen` (song ends, say), then
// closes the way `answers` says: true the answer button, false the close box (answered when
// none is queued).
class FakeDialog : public CharacterDialog {
 public:
  struct Showing {
    std::string text, reply;
    bool modal;
  };
  Companion* companion = nullptr;
  std::string text, reply;
  bool shown = false, modal = false, angry = false;
  int closes = 0;
  std::vector<Showing> showings;
  std::vector<std::string> log;  // "greeting", "front", "enrage", "hide"
  std::deque<bool> answers;
  std::function<void()> whileOpen;

  void SetCharacterText(const std::string& message) override { text = message; }
  void SetReply(const std::string& caption) override { reply = caption; }
  void ResetCharacterGreeting() override {
    text = kCharacterGreeting;
    reply = kCharacterGreetingReply;
    log.push_back("greeting");
  }
  void ShowModal() override {
    EXPECT_FALSE(shown) << "a modal showing of a dialog already on screen";
    shown = modal = true;
    showings.push_back({text, reply, true});
    if (whileOpen) whileOpen();
    if (!shown) return;  // closed meanwhile
    bool answer = true;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (answer)
      Answer();
    else
      Close();
  }
  void ShowModeless() override {
    shown = true;
    modal = false;
    showings.push_back({text, reply, false});
  }
  bool IsShown() const override { return shown; }
  void BringToFront() override {
    if (shown) log.push_back("front");
  }
  void Enrage() override {
    angry = true;
    log.push_back("enrage");
  }
  void HideDialog() override {
    log.push_back("hide");
    if (shown) Close();
  }
  // The answer button, then the close.
  void Answer() {
    companion->BtResClick();
    Close();
  }
  // Any close undoes the angry stage.
  void Close() {
    shown = modal = angry = false;
    ++closes;
  }
  int count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
};

class FakeHost : public CompanionHost {
 public:
  bool running = false, onTop = false;
  int interval = 0;
  void StartCasTimer(int ms) override {
    interval = ms;
    running = true;
  }
  void StopCasTimer() override { running = false; }
  bool CasTimerRunning() const override { return running; }
  void KeepMainWindowOnTop() override { onTop = true; }
};

struct CompanionCore : FakeCore<> {
  FakeDialog dialog;
  FakeHost host;
  Companion& pon = jb.character();
  Playback& pb = jb.playback();

  CompanionCore() {
    pon.attach(&dialog, &host);
    dialog.companion = &pon;
  }
  // Songs "/music/s1.mid" ... titled "Song 1" ...
  void songs(int n) {
    for (int i = 1; i <= n; ++i)
      cassette().appendSong({"/music/s" + std::to_string(i) + ".mid", "Song " + std::to_string(i)});
  }
  // The generator's next values (after the turn's re-seeding).
  void draws(std::initializer_list<std::uint32_t> values) { random.values.assign(values); }
  // Runs the song in play to its end; the tick notices it and gives the character its turn.
  void finishSong() {
    std::int64_t len = 0;
    player.length(len);
    player.advance(len);
    jb.Tick();
  }
  void switchOn() { companion().enabled = true; }
};

}  // namespace tovela::fakes
