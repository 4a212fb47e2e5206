// SPDX-License-Identifier: MIT
#pragma once
// The one QApplication a widget test executable needs, made on first use with the font
// substitutions the programs set (the forms' design fonts are drawn with IPAPGothic), and a
// wait that lets the event loop run.
#include <QApplication>
#include <QFont>
#include <chrono>

#include "Wait.h"

namespace tovela::fakes {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "tovela_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
    QFont::insertSubstitution("MS PGothic", "IPAPGothic");
    QFont::insertSubstitution("MS UI Gothic", "IPAPGothic");
    return a;
  }();
  return *app;
}

// Runs the event loop once for whatever is due (timers, posted calls).
inline void ProcessEvents() { QApplication::processEvents(QEventLoop::AllEvents, 10); }

// Lets the event loop run until `done` holds; false when the deadline passed first.
template <class Condition>
bool WaitWithEvents(Condition&& done, std::chrono::milliseconds deadline) {
  return WaitUntil(done, deadline, ProcessEvents, std::chrono::milliseconds(2));
}

}  // namespace tovela::fakes
