// SPDX-License-Identifier: MIT
#pragma once
// The three programs say once, with their trace on, that their window came on the screen and
// through which window system (the check that they run natively on Wayland).
#include <functional>
#include <string>

class QWindow;

namespace tovela {

// Calls `say` with "window exposed on <platform>" the first time `window` is exposed.
void TraceFirstExpose(QWindow* window, std::function<void(const std::string&)> say);

}  // namespace tovela
