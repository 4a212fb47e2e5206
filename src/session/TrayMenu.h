// SPDX-License-Identifier: MIT
#pragma once
// The tray menu's captions, named after the songs around the one in play (or the selected
// one while stopped), so the cassette can be steered from the notification area.
#include "session/Session.h"
#include "session/WindowState.h"

namespace tovela {

// A pure function of the session; the window shows it in PmTray.
TrayMenuState TrayMenu(const Session& session);

// The selected row of the path list once the hidden list has followed the shown one (-1 when
// nothing is selected).
int SyncedPathSelection(const Session& session);

}  // namespace tovela
