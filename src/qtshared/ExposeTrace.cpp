// SPDX-License-Identifier: MIT
#include "qtshared/ExposeTrace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <utility>

namespace tovela {
namespace {

// Watches one window and reports its first real expose, then detaches itself; the window is its
// parent and deletes it.
class ExposeFilter final : public QObject {
 public:
  ExposeFilter(QObject* parent, std::function<void(const std::string&)> say)
      : QObject(parent), say_(std::move(say)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    // Expose also arrives when a window is hidden, with isExposed false; only a shown window
    // counts.
    if (event->type() == QEvent::Expose && window && window->isExposed()) {
      say_("window exposed on " + QGuiApplication::platformName().toStdString());
      watched->removeEventFilter(this);
    }
    // False lets the window handle the event as usual.
    return false;
  }

 private:
  std::function<void(const std::string&)> say_;
};

}  // namespace

void TraceFirstExpose(QWindow* window, std::function<void(const std::string&)> say) {
  if (!window) return;
  window->installEventFilter(new ExposeFilter(window, std::move(say)));
}

}  // namespace tovela
