// SPDX-License-Identifier: MIT
// The core side of the notification area: the character's guard, the window lock and the
// taskbar title when the icon goes.
#include <gtest/gtest.h>

#include <algorithm>

#include "JukeboxFixture.h"
#include "setup/TrayCommands.h"

namespace tovela::fakes {
namespace {

// Gives the tests direct access to jb.tray().
struct TrayFixture : JukeboxFixture {
  TrayCommands& tray() { return jb.tray(); }
};

// While companion().pending is set, both clicks return false and leave the UI state unchanged;
// clearing it lets the icon react again.
TEST_F(TrayFixture, TheIconDoesNotReactWhileACharacterDialogWaits) {
  EXPECT_TRUE(tray().TrayIconDblClick());
  EXPECT_TRUE(tray().TrayIconRightClick());
  companion().pending = true;
  const UiState before = jb.ui();
  EXPECT_FALSE(tray().TrayIconDblClick());
  EXPECT_FALSE(tray().TrayIconRightClick());
  EXPECT_EQ(jb.ui(), before);
  companion().pending = false;
  EXPECT_TRUE(tray().IconReacts());
}

// restoreAsked drains the requests and checks for exactly one Restore; the first call clears
// leftovers, and the lock (true) makes minimising ask for Restore.
TEST_F(TrayFixture, MinimisingDuringTheWindowLockBringsTheWindowStraightBack) {
  const auto restoreAsked = [&] {
    const std::vector<WindowRequest> taken = jb.TakeRequests();
    return std::ranges::count(taken, WindowRequest::Restore()) == 1;
  };
  restoreAsked();
  tray().MinimizeToTray(false);
  EXPECT_FALSE(restoreAsked());
  tray().MinimizeToTray(true);
  EXPECT_TRUE(restoreAsked());
  jb.RestoreWindow();
  EXPECT_TRUE(restoreAsked());
}

// With nothing playing the title stays as it is; while a song plays, even paused, the title
// becomes that song's title, replacing "Stop Song B".
TEST_F(TrayFixture, RemovingTheIconGivesTheTaskbarTheTitleOfTheSongInPlay) {
  addSongs({{"/m/a.mid", "Song A"}, {"/m/b.mid", "Song B"}});
  ui().appTitle = "TOVELA";
  tray().RemoveTrayIcon();
  EXPECT_EQ(jb.ui().appTitle, "TOVELA");  // nothing plays
  playState().playing = playState().paused = true;
  cassette().setCurrent(1);
  ui().appTitle = "Stop Song B";
  tray().RemoveTrayIcon();
  EXPECT_EQ(jb.ui().appTitle, "Song B");
}

}  // namespace
}  // namespace tovela::fakes
