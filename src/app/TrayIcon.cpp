// SPDX-License-Identifier: MIT
#include "app/TrayIcon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <utility>

#include "app/Glyphs.h"
#include "platform/Trace.h"
#include "session/WindowState.h"

namespace tovela {

TrayIcon::TrayIcon(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {
  icon_ = new QSystemTrayIcon(ProgramIcon(), this);
  icon_->setToolTip("TOVELA");
  // PmTray gets no parent, because a QMenu can only take a widget as its parent. The destructor
  // deletes it for that reason.
  PmTray = new QMenu;
  PmTray->setObjectName("PmTray");
  // The diagnostic trace names what the menu shows when it opens.
  connect(PmTray, &QMenu::aboutToShow, this, [this] {
    if (!TraceOn()) return;
    QString line = "tray menu:";
    for (QAction* a : PmTray->actions())
      if (a->isVisible() && !a->isSeparator()) line += " [" + a->text() + "]";
    Trace(line.toStdString());
  });
  // When a StatusNotifierItem host is present, the panel opens the menu itself and only a Trigger
  // activation counts, as a double click. The early return keeps the second activated connection
  // below from being made, so each activation reaches only one handler.
  if (StatusNotifier()) {
    // The panel opens the menu; the item's activation is its one click.
    icon_->setContextMenu(PmTray);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger) DoubleClick();
            });
    Trace("tray: StatusNotifierItem");
    return;
  }
  // No fixed context menu: a right click only reports, so the window may refuse it.
  connect(icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) DoubleClick();
            if (reason == QSystemTrayIcon::Context) RightClick();
          });
}

bool TrayIcon::StatusNotifier() {
  // The static is set up once per process. A host that appears or goes away later does not change
  // the answer.
  static const bool host = [] {
    // No bus to ask: none is started for the question (autolaunch would only fail slowly).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + "/bus")))
      return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = "org.kde.StatusNotifierWatcher";
    // A failed ownership query gives a reply whose value() is false, so an unreachable watcher
    // counts as no host.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher).value()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, "/StatusNotifierWatcher",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << watcher << QString("IsStatusNotifierHostRegistered");
    // Waits at most 2000 ms. An error reply or a timeout is not a ReplyMessage, so it gives false.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    // The property comes wrapped in a QDBusVariant. An empty argument list, or a value that does
    // not convert to true, gives false.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
  }();
  return host;
}

TrayIcon::~TrayIcon() { delete PmTray; }

void TrayIcon::DoubleClick() {
  // An empty handler makes the click do nothing.
  if (handlers_.doubleClick) handlers_.doubleClick();
}

void TrayIcon::RightClick() {
  if (handlers_.rightClick) handlers_.rightClick();
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// A null command leaves an item that shows but runs nothing. Reusing a name points items_ at the
// new action, while the old one stays in the menu.
QAction* TrayIcon::AddItem(const char* name, const char* caption, std::function<void()> command) {
  QAction* a = PmTray->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  if (command)
    connect(a, &QAction::triggered, this, [this, command] {
      // Checked at click time rather than when the menu opens, since the panel may open a
      // StatusNotifierItem menu without asking the window.
      if (!handlers_.reacts || handlers_.reacts()) command();
    });
  items_[name] = a;
  return a;
}

void TrayIcon::AddSeparator() { PmTray->addSeparator(); }

// SetMenu dereferences the result without checking, so PmRestore, PmPrev, PmPlayAndStop, PmNext,
// and any PmShuffle or PmSendTo it sets, must have been added beforehand.
QAction* TrayIcon::Item(const QString& name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

void TrayIcon::Add() {
  // Add and Remove do nothing when the icon is already in the wanted state, so each trace line
  // marks a real change.
  if (icon_->isVisible()) return;
  icon_->show();
  Trace("tray icon shown, tip: " + icon_->toolTip().toStdString());
}

void TrayIcon::Remove() {
  if (!icon_->isVisible()) return;
  // The menu is hidden first, so an open menu does not stay on screen once its icon is gone.
  PmTray->hide();
  icon_->hide();
  Trace("tray icon removed");
}

bool TrayIcon::Shown() const { return icon_->isVisible(); }

void TrayIcon::SetTip(const std::string& tip) {
  const QString text = QString::fromStdString(tip);
  // An unchanged tip is neither set again nor traced. A changed one is stored even while the icon
  // is hidden, but traced only when it is shown.
  if (icon_->toolTip() == text) return;
  icon_->setToolTip(text);
  // What the icon itself now holds.
  if (icon_->isVisible()) Trace("tray tip: " + icon_->toolTip().toStdString());
}

QString TrayIcon::Tip() const { return icon_->toolTip(); }

namespace {
// Titles are shown as they are: an "&" in one is no shortcut mark.
QString caption(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }
}  // namespace

void TrayIcon::SetMenu(const TrayMenuState& m) {
  // Doubling the ampersand keeps it literal: "Rock & Roll" becomes "Rock && Roll", which the menu
  // draws as "Rock & Roll" with no shortcut.
  Item("PmRestore")->setText(caption(m.restore));
  Item("PmPrev")->setText(caption(m.prev));
  Item("PmPlayAndStop")->setText(caption(m.playAndStop));
  Item("PmNext")->setText(caption(m.next));
  // Absent optional fields leave that item's caption or visibility as it was.
  if (m.shuffle) Item("PmShuffle")->setText(caption(*m.shuffle));
  if (m.sendToVisible) Item("PmSendTo")->setVisible(*m.sendToVisible);
}

void TrayIcon::OpenMenu(const QPoint& at) {
  // popup() returns at once. The menu window is then activated so that it takes the input focus.
  PmTray->popup(at);
  PmTray->activateWindow();
}

}  // namespace tovela
