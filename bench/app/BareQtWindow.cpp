// SPDX-License-Identifier: MIT
// The memory floor of a Qt widget window on this machine, to set beside the jukebox's peak.
//
//   bare_qt_window [--level 0|1|2] [--seconds S]
//
// level 0: QApplication and one QWidget showing a line of Japanese text in the program's
//          list font (IPAPGothic through the same substitution the jukebox makes).
// level 1: as 0, plus Qt's Japanese translations and a QMainWindow with a menu bar of four
//          menus, a tool row of ten buttons, a slider, a list view of one row and a status
//          bar: the widget set the jukebox's main window uses, with nothing of the jukebox.
// level 2: as 1, plus a system tray icon object and a second hidden top-level dialog, as the
//          jukebox keeps its settings and character dialogs.
// After S seconds (default 1.5) of the event loop with the window shown it prints its peak
// resident memory (VmHWM) and its resident memory now (VmRSS) in MB and ends.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QStringListModel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

double statusMb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(std::strlen(key)).trimmed().split(' ')[0].toDouble() / 1024.0;
  return -1;
}

QFont listFont() {
  QFont f("ＭＳ Ｐゴシック");
  f.setPixelSize(12);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 0;
  double seconds = 1.5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--level") == 0)
      level = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::atof(argv[++i]);
  }
  QApplication app(argc, argv);
  QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
  QTranslator qtTranslator;
  if (level >= 1 && qtTranslator.load(QLocale(QLocale::Japanese), "qtbase", "_",
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTranslator);

  const QString line = QString::fromUtf8("全1曲　選択1曲目　再生1曲目 '曲名'");
  QWidget bare;
  QMainWindow main;
  QDialog dialog(&main);
  QSystemTrayIcon* tray = nullptr;
  if (level == 0) {
    auto* v = new QVBoxLayout(&bare);
    auto* label = new QLabel(line, &bare);
    label->setFont(listFont());
    v->addWidget(label);
    bare.setGeometry(267, 145, 257, 385);
    bare.show();
  } else {
    main.setFont(listFont());
    for (const char* menu : {"ファイル(&F)", "編集(&E)", "設定(&S)", "ヘルプ(&H)"}) {
      QMenu* m = main.menuBar()->addMenu(QString::fromUtf8(menu));
      for (int k = 0; k < 6; ++k) m->addAction(QString::fromUtf8("項目") + QString::number(k));
    }
    auto* central = new QWidget(&main);
    auto* v = new QVBoxLayout(central);
    auto* tools = new QWidget(central);
    auto* h = new QHBoxLayout(tools);
    for (int k = 0; k < 10; ++k) {
      auto* b = new QToolButton(tools);
      b->setFixedSize(23, 22);
      b->setAutoRaise(true);
      h->addWidget(b);
    }
    v->addWidget(tools);
    auto* slider = new QSlider(Qt::Horizontal, central);
    slider->setRange(0, 100);
    v->addWidget(slider);
    auto* list = new QListView(central);
    list->setFont(listFont());
    list->setModel(new QStringListModel({QString::fromUtf8("/曲/一.wav")}, list));
    v->addWidget(list, 1);
    main.setCentralWidget(central);
    main.statusBar()->addWidget(new QLabel(line, &main), 1);
    main.setGeometry(267, 145, 257, 385);
    main.show();
    if (level >= 2) {
      tray = new QSystemTrayIcon(&main);
      dialog.resize(300, 120);
    }
  }
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
  const int rc = QApplication::exec();
  std::printf("level %d: peak %.1f MB, resident %.1f MB\n", level, statusMb("VmHWM:"),
              statusMb("VmRSS:"));
  delete tray;
  return rc;
}
