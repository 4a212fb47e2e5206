// SPDX-License-Identifier: MIT
#include "setup/TrayCommands.h"

#include "platform/Trace.h"

namespace tovela {

void TrayCommands::MinimizeToTray(bool lockRunning) {
  AddTrayIcon();
  // The character's window lock: the window cannot be minimised while it runs.
  if (lockRunning) RestoreWindow();
}

void TrayCommands::AddTrayIcon() { TraceScope trace("AddTrayIcon"); }

void TrayCommands::RemoveTrayIcon() {
  TraceScope trace("RemoveTrayIcon");
  if (!s_.play().playing) return;
  const Cassette& c = s_.cassette();
  s_.ShowAppTitle(c.valid(c.current()) ? c.song(c.current()).title : std::string());
}

void TrayCommands::RestoreWindow() { s_.Request(WindowRequest::Restore()); }

}  // namespace tovela
