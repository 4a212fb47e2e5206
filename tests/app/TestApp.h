#pragma once
// The one QApplication a widget test executable needs, made on first use.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace tovela::fakes {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "tovela_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Lets the event loop run (timers, posted calls) until `done` holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace tovela::fakes
