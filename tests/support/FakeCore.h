// SPDX-License-Identifier: MIT
#pragma once
// A jukebox core on fake prompts, shell, clock and random in a temporary folder, with the
// media player chosen by the test (the fake on a virtual clock, or the real engine).
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "companion/Companion.h"
#include "core/Jukebox.h"

namespace tovela {

// What playback keeps to itself, for tests that stand in for other parts (its steps) or
// start from a state of play without playing.
struct PlaybackTestAccess {
  static PlaybackSteps& Steps(Playback& playback) { return playback.steps_; }
  static PlayState& State(Playback& playback) { return playback.play_; }
  static int& Bar(Playback& playback) { return playback.bar_; }
};

// The state the session keeps, for tests that arrange it directly.
struct SessionTestAccess {
  static Cassette& cassette(Session& s) { return s.cassette_; }
  static Settings& settings(Session& s) { return s.settings_; }
  static UiState& ui(Session& s) { return s.ui_; }
  static FileDialogs& dialogs(Session& s) { return s.dialogs_; }
  static AppPaths& paths(Session& s) { return s.paths_; }
};

struct CompanionTestAccess {
  static CompanionFlags& Flags(Companion& companion) { return companion.flags_; }
};

namespace fakes {

template <class Player = FakeMediaPlayer>
struct FakeCore {
  TempDir dir;
  FakePrompts prompts;
  Player player;
  FakeShell shell;
  FakeClock clock;
  FakeRandom random;
  Jukebox jb;

  template <class... PlayerArgs>
  explicit FakeCore(PlayerArgs&&... args)
      : player(std::forward<PlayerArgs>(args)...),
        jb(AppPaths::under(dir.path() + "/prog", dir.path() + "/data"),
           Platform{prompts, player, shell, clock, random}) {
    jb.paths().ensureDataDir();
  }

  // The core's state, arranged by a test (as if songs had played, or the settings file said
  // so); the core itself changes each piece only through its owner.
  PlayState& playState() { return PlaybackTestAccess::State(jb.playback()); }
  int& position() { return PlaybackTestAccess::Bar(jb.playback()); }
  Cassette& cassette() { return SessionTestAccess::cassette(jb); }
  Settings& settings() { return SessionTestAccess::settings(jb); }
  UiState& ui() { return SessionTestAccess::ui(jb); }
  CompanionFlags& companion() { return CompanionTestAccess::Flags(jb.character()); }

  // The cassette's paths and titles, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& s : jb.cassette().songs()) out.push_back(s.path);
    return out;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& s : jb.cassette().songs()) out.push_back(s.title);
    return out;
  }
};

}  // namespace fakes
}  // namespace tovela
