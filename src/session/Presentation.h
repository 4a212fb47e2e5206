// SPDX-License-Identifier: MIT
#pragma once
// Everything the main window shows, in one place: the caption, the status bar, the menus'
// captions and states, the tray tip. A pure function of the core state, so it can be run
// after every command and tick and compared with what the window last showed.
#include <array>

#include "session/Session.h"
#include "session/WindowState.h"

namespace tovela {

struct PresentationInputs {
  // Whether the path converter is installed (MmFileChange is offered only then).
  bool converterPresent = false;
};

WindowState Present(const Session& session, const PresentationInputs& inputs);

// The history submenu as the options describe it.
std::array<HistoryItem, 5> HistoryMenu(const Settings& settings);

// Pieces of the presentation that other parts show too.
std::string StatusText(const Session& session);
std::string WindowCaption(const Cassette& cassette);

}  // namespace tovela
