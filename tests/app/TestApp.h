#pragma once
// The one QApplication a widget test executable needs, made on first use.
#include <QApplication>

namespace tovela::fakes {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "tovela_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace tovela::fakes
