// SPDX-License-Identifier: MIT
#pragma once
// The converter program: command-line conversion when there are arguments, else the window.
#include <functional>

class QApplication;

namespace hensuke {

// argv beyond the program name are cassette paths only; Qt never sees them, so a file name
// cannot be taken for a Qt option. `started` runs once the application object exists.
int runHensuke(int argc, char** argv, const std::function<void(QApplication&)>& started = {});

}  // namespace hensuke
