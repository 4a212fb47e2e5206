// SPDX-License-Identifier: MIT
#pragma once
// The jukebox's icon in the notification area and its menu PmTray. The icon shows the song in
// play as its tip; a double click and a right click are reported to the window, which decides
// (a character dialog that waits for its answer makes the icon ignore both). The menu opens
// only when the window asks, never by itself.
//
// Where the desktop's panel hosts StatusNotifierItems over D-Bus (KDE, GNOME's AppIndicator
// extension, most Wayland panels), Qt shows the icon that way instead of through XEmbed: the
// panel then shows PmTray itself from its D-Bus form (com.canonical.dbusmenu), and its
// activation (a left click there) stands for the double click.
#include <QObject>
#include <QPoint>
#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tovela {

struct TrayMenuState;

class TrayIcon final : public QObject {
 public:
  // What the icon's mouse does, given by the window. `reacts`: whether the icon reacts now;
  // the panel shows a StatusNotifierItem's menu without asking, so its items ask this
  // before they run (empty: always).
  struct Handlers {
    std::function<void()> doubleClick;
    std::function<void()> rightClick;
    std::function<bool()> reacts;
  };
  explicit TrayIcon(Handlers handlers, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Whether the desktop has a notification area now.
  static bool Available();
  // Whether a StatusNotifierItem host is on the session bus (checked once, as Qt does).
  static bool StatusNotifier();

  QMenu* PmTray = nullptr;
  // Adds an item to PmTray ("PmRestore", "PmPrev", ...).
  QAction* AddItem(const char* name, const char* caption, std::function<void()> command);
  void AddSeparator();
  QAction* Item(const QString& name) const;

  // AddTrayIcon and RemoveTrayIcon: the icon comes and goes.
  void Add();
  void Remove();
  bool Shown() const;
  // The tip; also kept while the icon is absent.
  void SetTip(const std::string& tip);
  QString Tip() const;
  // RefreshTrayMenu: the captions and the send item's visibility.
  void SetMenu(const TrayMenuState& menu);
  // Opens PmTray at a screen position.
  void OpenMenu(const QPoint& at);

  // What a double click and a right click on the icon do.
  void DoubleClick();
  void RightClick();

  QSystemTrayIcon* icon() const { return icon_; }

 private:
  Handlers handlers_;
  QSystemTrayIcon* icon_ = nullptr;
  std::map<QString, QAction*> items_;
};

}  // namespace tovela
