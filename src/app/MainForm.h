// SPDX-License-Identifier: MIT
#pragma once
// The main window: menus, speed buttons, the position bar, the two song lists, the status
// bar, the rename box and the three timers. Every event goes to the core object; after each
// one the window shows what the core's WindowState says.
#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QListView>
#include <QMainWindow>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companion/CompanionWindow.h"
#include "core/Jukebox.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QSlider;
class QToolButton;

namespace tovela {

class Jukebox;
class TrayIcon;
class TDialogForm;
struct WindowState;

// One column of the cassette (paths or titles) as a list model.
class SongListModel final : public QAbstractListModel {
 public:
  SongListModel(Jukebox& jb, bool paths, QObject* parent)
      : QAbstractListModel(parent), jb_(jb), paths_(paths) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Brings the view up to date with the core's songs.
  void refresh();

 private:
  Jukebox& jb_;
  bool paths_;
  int rows_ = 0;
};

// Rows of 12 pixels with the play or pause mark on the song in play.
class SongDelegate final : public QStyledItemDelegate {
 public:
  SongDelegate(Jukebox& jb, QObject* parent) : QStyledItemDelegate(parent), jb_(jb) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  Jukebox& jb_;
};

class TMainForm : public QMainWindow,
                  public CompanionHost,
                  public Jukebox::Listener,
                  public WindowPainter {
 public:
  // What the window asks of the program around it: the forms it shows, the end of the run,
  // and who follows what it shows.
  class Host {
   public:
    virtual ~Host() = default;
    // The settings dialog, without blocking.
    virtual void ShowSetup() = 0;
    // The about box; modally from the menu, without modality for the character.
    virtual void ShowAbout(bool modal) = 0;
    // The window has closed for good: the program ends.
    virtual void Closed() = 0;
    // After every render, with what the window now shows (the desktop's media controls
    // follow the same state).
    virtual void Rendered(const WindowState& shown) = 0;
  };
  // `host` may be null (a window on its own, as in tests): nothing is shown or told.
  explicit TMainForm(Jukebox& jb, Host* host = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The companion character's dialog, made after the main window's other forms; the
  // character stays silent until it exists.
  void CreateDialogForm();
  TDialogForm* DialogForm() const { return dialogForm_.get(); }

  // --- CompanionHost: the character's 30-second lock and stay-on-top ---
  void StartCasTimer(int ms) override;
  void StopCasTimer() override;
  bool CasTimerRunning() const override;
  void KeepMainWindowOnTop() override;

  // Main window creation after the platform parts exist: settings, bounds, view, history,
  // then the restore (no names) or the names given on the command line.
  void StartUp(const std::vector<std::string>& names, bool secondInstance);
  // How often a scan or an unpack lets the window paint (ms; 0: at every step).
  void SetScanPaintInterval(int ms) { scanPaintMs_ = ms; }
  // The window's part of start-up once the core's start-up has run (the program runs that
  // before building the window, so the first song opens meanwhile): bounds, timers, the
  // watch of the settings file, the first render.
  void ShowStartUp();
  // Shows what changed in the core since the window last looked: after a command
  // (`afterCommand`) or a tick.
  void Render(bool afterCommand = true, bool closeNow = false);
  // Runs one command of the core, then shows its result (and closes when it asked to).
  // Each core command is a pass of the gate, whose end publishes what it changed; the
  // render after it shows what changed outside a pass (a test's or a form's own setting).
  template <class F>
  void Run(F&& command) {
    command();
    Render(true);
  }

  // Items by their component name ("MmFileNew", "PmRename", ...).
  QAction* Item(const QString& name) const;
  QToolButton* Button(const QString& name) const { return buttons_.at(name); }
  QListView* LbPath = nullptr;
  QListView* LbFile = nullptr;
  QSlider* TbPosition = nullptr;
  QLabel* StatusText = nullptr;
  QLineEdit* EdRename = nullptr;
  QMenu* PmList = nullptr;
  QTimer Timer, AutoSaveTimer, CasTimer;
  // The visible list.
  QListView* ShownList() const;
  // What a drag of a song row carries: the row and the window it comes from, so a row
  // dragged out of another copy of the program is never taken for one of ours.
  QMimeData* SongDragData(int row) const;

  // The 50 ms tick: the hand-off of later starts, then the playback tick. The timer rests
  // while the core needs no tick (nothing plays, nothing waits); every render wakes it
  // again when the core needs it, and a change of the settings file (a later copy raising
  // the hand-off flag, a press in the display program) runs a tick at once.
  void TimerTimer();
  // Lets the window paint and run its timers in the middle of a long scan or unpack.
  void KeepPainting() override;
  // Paints the busy status text before a drop's scan blocks the window.
  void ShowBusy() override;
  // The change notice of the core: what a pass changed is shown at once.
  void Published(Entry entry, bool outermost) override;

  // --- the notification area ---
  TrayIcon* Tray() const { return tray_; }
  // The window leaves the screen and the taskbar for its tray icon (the user minimised it,
  // or a restored cassette plays at start-up).
  void MinimizeToTray();
  // Back into view from the tray; `toFront` also raises and activates it (PmRestore), a
  // double click on the icon does not.
  void RestoreFromTray(bool toFront);
  // --- the end of a run nobody attends (SIGTERM, the desktop session's end) ---
  // Closes through the exit save that asks nothing; the window stays open only when the
  // cassette could not be written anywhere.
  void CloseUnattended();
  // The session manager's save point: the exit save that asks nothing and the settings,
  // while the program runs on; the close that follows asks nothing either.
  void CommitUnattended();
  // The event loop ends without the window having closed: the same exit, then ShutDown.
  void FinishUnattended();
  // The close was accepted and the end-of-run steps have run.
  bool closedForGood() const { return closing_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddItem(QMenu* menu, const char* name, const char* caption,
                   std::function<void()> command, const QKeySequence& key = {});
  void BuildMenus();
  void BuildTrayMenu();
  // Does what the pass asked of the window once (focus, timer, close, raise, forms).
  void TakeRequests(const WindowState& w, const std::vector<WindowRequest>& requests,
                    bool closeNow);
  void BuildToolbar(QWidget* panel);
  void BuildLists(QWidget* area);
  void ShowPlayMethod(int method);
  // `topRow` >= 0: that row is scrolled to the top of the lists.
  void ShowMarks(const WindowState& w, int topRow);
  // Runs or rests the 50 ms timer as the core needs it.
  void UpdateTimer(bool afterTick = false);
  // Watches the settings file and its folder (the file may be replaced by a rename).
  void WatchSettings();
  void SettingsChanged();
  void EngineReported();
  // Runs a tick now, unless the timer's next 50 ms tick comes anyway.
  void TickSoon();
  // Runs a tick from the event queue (once, however often asked before it runs).
  void PostTick();
  bool tickPosted_ = false;

  void ShutDown();
  void ListSelectionChanged(QListView* list, int row);
  bool DropFiles(QDropEvent* event);
  // The row a drag carries when it comes from this window's lists, otherwise -1.
  int DraggedRow(const QMimeData* mime) const;

  Jukebox& jb_;
  Host* host_ = nullptr;
  std::map<QString, QAction*> items_;
  std::map<QString, QToolButton*> buttons_;
  QAction* changeSeparator_ = nullptr;
  SongListModel* pathModel_ = nullptr;
  SongListModel* fileModel_ = nullptr;
  bool rendering_ = false;
  QElapsedTimer scanPaintClock_;
  int scanPaintMs_ = 50;
  int shownPlayMethod_ = -1;
  bool closing_ = false;
  bool unattended_ = false;
  bool shutDown_ = false;
  TrayIcon* tray_ = nullptr;
  int dragRow_ = -1;
  QPoint pressPos_;
  std::unique_ptr<TDialogForm> dialogForm_;
  QFileSystemWatcher settingsWatch_;
};

}  // namespace tovela
