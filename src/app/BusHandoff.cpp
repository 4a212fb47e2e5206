// SPDX-License-Identifier: MIT
#include "app/BusHandoff.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include "platform/Log.h"

namespace tovela {

namespace {
// The name the first copy holds on the bus (copies beside it take names of their own).
constexpr const char* kService = "org.mpris.MediaPlayer2.tovela";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusy = "org.mpris.MediaPlayer2.tovela.Error.Busy";
}  // namespace

bool HandOverByBus(const std::vector<std::string>& names, std::chrono::milliseconds patience) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QElapsedTimer clock;
  clock.start();
  for (const std::string& name : names) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPlayer, "OpenUri");
    call.setArguments({QUrl::fromLocalFile(QString::fromStdString(name)).toString()});
    for (;;) {
      const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
      if (reply.type() == QDBusMessage::ReplyMessage) break;
      // A question open in the running copy: it takes the name once answered.
      if (reply.errorName() == kBusy && clock.elapsed() < patience.count()) {
        QThread::msleep(200);
        continue;
      }
      log::warning(log::Category::Handoff,
                   "the running copy did not take " + name +
                       " over the bus: " + reply.errorMessage().toStdString());
      return false;
    }
  }
  log::info(log::Category::Handoff,
            "handed " + std::to_string(names.size()) + " names to the running copy over the bus");
  return true;
}

}  // namespace tovela
