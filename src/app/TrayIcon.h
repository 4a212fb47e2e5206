#pragma once
// The jukebox's icon in the notification area and its menu PmTray. The icon shows the song in
// play as its tip; a double click and a right click are reported to the window, which decides
// (a character dialog that waits for its answer makes the icon ignore both). The menu opens
// only when the window asks, never by itself.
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
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  // Whether the desktop has a notification area now.
  static bool Available();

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

  std::function<void()> onDoubleClick;
  std::function<void()> onRightClick;

  QSystemTrayIcon* icon() const { return icon_; }

 private:
  QSystemTrayIcon* icon_ = nullptr;
  std::map<QString, QAction*> items_;
};

}  // namespace tovela
