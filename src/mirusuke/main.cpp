// SPDX-License-Identifier: MIT
// ミル助, the jukebox's companion display: one window, one copy at a time.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <cstdlib>
#include <string>

#include "mirusuke/MirusukeWindow.h"
#include "platform/AppPaths.h"
#include "platform/EndSignals.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/Locale.h"
#include "platform/Trace.h"
#include "qtshared/ExposeTrace.h"

int main(int argc, char** argv) {
  // Before any thread exists: an end asked for during start-up waits for the window.
  tovela::endsignals::Hold();
  tovela::Trace("process start");
  tovela::text::EnsureUtf8Locale();
  const tovela::AppPaths paths = tovela::AppPaths::standard();
  // The jukebox starts the display on every confirmation of its settings: a second copy
  // leaves the window that is already there.
  tovela::fs::makeDirs(paths.dataDir);
  tovela::InstanceLock instance;
  if (!instance.acquire(paths.dataDir + "/Mirusuke.lock")) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName("mirusuke");
  QTranslator qtTranslator;
  if (qtTranslator.load(QLocale(QLocale::Japanese), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTranslator);
  QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
  QFont::insertSubstitution("MS PGothic", "IPAPGothic");
  QApplication::setFont(QFont("ＭＳ Ｐゴシック", 10));

  mirusuke::MirusukeWindow window({paths.iniFile, paths.dataDir + "/Mirusuke.ini"});

  // SIGTERM, SIGINT and SIGHUP close the window the ordinary way, so its position is kept.
  if (const int fd = tovela::endsignals::Take(); fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, fd] {
      tovela::endsignals::Drain(fd);
      window.close();
    });
  }

  window.show();
  tovela::Trace("window shown");
  if (tovela::TraceOn() && window.windowHandle())
    tovela::TraceFirstExpose(window.windowHandle(),
                             [](const std::string& line) { tovela::Trace(line); });
  return QApplication::exec();
}
