// The jukebox program: the instance lock and the hand-off to a running copy, then the
// locale, translations and fonts, the platform parts, the core and the main window.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/MainForm.h"
#include "app/QtPlatform.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/Trace.h"
#ifdef TOVELA_HAVE_MEDIA
#include "platform/media/GstMediaPlayer.h"
#endif

namespace {

// Qt keeps the C locale under LANG=C, which would garble every Japanese file name.
void ensureUtf8Locale() {
  const char* ctype = std::setlocale(LC_CTYPE, "");
  if (!ctype || (!std::strstr(ctype, "UTF-8") && !std::strstr(ctype, "utf8"))) {
    setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

int termPipe[2] = {-1, -1};
void onTerm(int) {
  char c = 1;
  [[maybe_unused]] auto r = ::write(termPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovela;
  Trace("process start");
  ensureUtf8Locale();

  AppPaths paths = AppPaths::standard();
  paths.ensureDataDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  NameBatch names = ExpandLongPaths(args, fs::currentDir());
  // Decided before any window exists: a copy that only hands its names over needs none.
  InstanceLock instance;
  InstanceRole role = ClaimInstance(paths, instance, names);
  if (role == InstanceRole::HandedOff) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName("tovela");
  QGuiApplication::setDesktopFileName("tovela");
  QTranslator qtTranslator;
  if (qtTranslator.load(QLocale(QLocale::Japanese), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTranslator);
  QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
  QFont::insertSubstitution("MS PGothic", "IPAPGothic");
  QFont::insertSubstitution("MS UI Gothic", "IPAPGothic");

  QtPrompts prompts;
  QtShell shell;
  SystemClock clock;
  LcgRandom random;
#ifdef TOVELA_HAVE_MEDIA
  media::GstMediaPlayer player;
  if (TraceOn()) player.setTrace([](std::string_view text) { Trace(text); });
#else
  NullMediaPlayer player;
#endif
  Jukebox jb(paths, Platform{prompts, player, shell, clock, random});
  jb.files().takesHandoffs = role == InstanceRole::First;

  TMainForm form(jb);
  prompts.setParent(&form);

  // SIGTERM closes the window the ordinary way: close query, then the end-of-run steps.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termPipe) == 0) {
    auto* notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
      char c;
      [[maybe_unused]] auto r = ::read(termPipe[0], &c, 1);
      form.close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }

  form.StartUp(names, role == InstanceRole::Second);
  // The main window's creation has run the start-up steps; the character's dialog comes
  // after the other forms.
  form.CreateDialogForm();
  // A cassette that plays on goes straight to the notification area; without one the
  // window stays in view, since a minimised window with no icon is easily lost.
  if (jb.play.playing && QSystemTrayIcon::isSystemTrayAvailable())
    form.showMinimized();
  else
    form.show();
  Trace("window shown");
  int rc = QApplication::exec();
  Trace("process end");
  instance.release();
  return rc;
}
