// ミル助, the jukebox's companion display: one window, one copy at a time.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWindow>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "mirusuke/MirusukeWindow.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/Locale.h"
#include "platform/Trace.h"

namespace {

// With the trace on, says once that the window came on the screen, and through which window
// system (a check that the program runs natively on Wayland).
class ExposeTrace final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed()) {
      tovela::Trace("window exposed on " + QGuiApplication::platformName().toStdString());
      watched->removeEventFilter(this);
    }
    return false;
  }
};

int termPipe[2] = {-1, -1};
void onTerm(int) {
  char c = 1;
  [[maybe_unused]] auto r = ::write(termPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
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

  // SIGTERM and SIGINT close the window the ordinary way, so its position is kept.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termPipe) == 0) {
    auto* notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
      char c;
      [[maybe_unused]] auto r = ::read(termPipe[0], &c, 1);
      window.close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }

  window.show();
  if (tovela::TraceOn() && window.windowHandle())
    window.windowHandle()->installEventFilter(new ExposeTrace(&window));
  return QApplication::exec();
}
