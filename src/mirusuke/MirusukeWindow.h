// SPDX-License-Identifier: MIT
#pragma once
// ミル助: a small always-on-top window that shows what the jukebox is playing, read from the
// MIRUSUKE section of its Tovela.ini, and sets its play method with three buttons.
//
// The file is watched (the file and its folder, since the jukebox replaces it by rename) with
// a slow timer as a fallback; a read is skipped when the file's stamp did not change. A press
// writes `How` in one locked update, so the jukebox's tick never undoes it and no other key of
// the file is lost. The window's own position lives in a file of its own.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "link/DisplayLink.h"

class QButtonGroup;
class QFileSystemWatcher;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mirusuke {

// A one-line label that shows as much of its text as fits, ending in "…", and the whole text
// as its tool tip.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void elide();
  QString full_;
};

struct WindowFiles {
  std::string ini;  // the jukebox's Tovela.ini
  std::string own;  // Mirusuke.ini: this window's position
};

class MirusukeWindow : public QWidget {
 public:
  explicit MirusukeWindow(WindowFiles files, QWidget* parent = nullptr);

  // Reads the file now when it changed since the last read.
  void refresh();
  // The slow timer that reads the file in case a change went unnoticed (default 1 s).
  void setFallbackInterval(int ms);
  // What is shown: the last snapshot read (nullopt while the file is missing or unreadable).
  const std::optional<tovela::link::DisplaySnapshot>& shown() const { return shown_; }

  // The cassette's name as shown: the file name part of CasFile.
  static QString cassetteName(const std::string& casFile);
  // Seconds of an "MM:SS" time (minutes of any length); 0 for anything else.
  static int secondsOf(const std::string& time);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void display(const std::optional<tovela::link::DisplaySnapshot>& snap);
  void press(int method);
  void scheduleRead();
  void watch();
  void restorePosition();
  void savePosition();

  WindowFiles files_;
  QString folder_;
  std::optional<tovela::link::DisplaySnapshot> shown_;
  tovela::link::FileStamp stamp_;
  bool readOnce_ = false;
  std::optional<QPoint> restoredAt_;  // the saved place of the frame, until the first show
  bool linked_ = false;  // the jukebox has shown the window (Visible=1) since it started

  ElidedLabel* cassette_;
  QLabel* number_;
  ElidedLabel* song_;
  QProgressBar* bar_;
  QLabel* stateIcon_;
  QLabel* state_;
  QLabel* times_;
  QButtonGroup* methods_;
  QFileSystemWatcher* watcher_;
  QTimer* soon_;
  QTimer* fallback_;
};

}  // namespace mirusuke
