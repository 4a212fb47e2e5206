// SPDX-License-Identifier: MIT
#pragma once
// The jukebox in the notification area: what the core does when the window goes to the tray
// or comes back, and whether the icon reacts to the mouse. The icon and its menu are the
// window's (src/app/TrayIcon.h); the menu's captions are in the presentation.
#include "session/Session.h"

namespace tovela {

class TrayCommands {
 public:
  explicit TrayCommands(Session& session) : s_(session) {}

  // The icon ignores the mouse altogether while a character dialog waits for its answer.
  bool IconReacts() const { return !s_.companion().pending; }
  // A double click on the icon: true when the window is to come back.
  bool TrayIconDblClick() const { return IconReacts(); }
  // A right click: true when PmTray is to open at the cursor.
  bool TrayIconRightClick() const { return IconReacts(); }

  // The window went to the notification area (its icon is added). During the character's
  // window lock it is asked straight back.
  void MinimizeToTray(bool lockRunning);
  void AddTrayIcon();
  // The icon is gone: a song in play gives the taskbar its title again (a paused song loses
  // its "Stop " prefix).
  void RemoveTrayIcon();
  // PmRestore: the window is asked back into view.
  void RestoreWindow();

 private:
  Session& s_;
};

}  // namespace tovela
