// SPDX-License-Identifier: MIT
#pragma once
// The core's diagnostics go to Qt's logging categories "tovela.engine", "tovela.converter",
// "tovela.archive", "tovela.soundfont", "tovela.handoff" and "tovela.files". Warnings are
// shown; the rest when turned on, e.g. QT_LOGGING_RULES="tovela.*.debug=true".
namespace tovela {

void InstallLogSink();

}  // namespace tovela
