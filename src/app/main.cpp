// The jukebox program: the instance lock and the hand-off to a running copy, then the
// locale, translations and fonts, the platform parts, the core and the main window.
#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "app/Logging.h"
#include "app/MainForm.h"
#include "app/Mpris.h"
#include "app/QtPlatform.h"
#include "app/SessionEnd.h"
#include "app/SetupForm.h"
#include "app/StallWatch.h"
#include "app/TrayIcon.h"
#include "app/VersionForm.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "core/Jukebox.h"
#include "platform/EndSignals.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/Trace.h"
#include "platform/Utf8Locale.h"
#ifdef TOVELA_HAVE_MEDIA
#include "platform/media/GstMediaPlayer.h"
#endif

namespace {

// A session bus that is there: named by the environment, or the user bus of a systemd
// session. Without one, nothing is started for it (no bus is launched on demand).
bool sessionBusReachable() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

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

}  // namespace

int main(int argc, char** argv) {
  using namespace tovela;
  // Before any thread exists: an end asked for during start-up waits for the window.
  endsignals::Hold();
  Trace("process start");
  text::ensureUtf8Locale();

  InstallLogSink();
  AppPaths paths = AppPaths::standard();
  paths.ensureDataDir();
  // What an interrupted write of an earlier run left behind.
  fs::removeStaleTempFiles(paths.dataDir);
  std::vector<std::string> args(argv + 1, argv + argc);
  NameBatch names = ExpandLongPaths(args, fs::currentDir());
  // Decided before any window exists: a copy that only hands its names over needs none.
  InstanceLock instance;
  InstanceRole role = ClaimInstance(paths, instance, names);
  if (role == InstanceRole::HandedOff) return 0;

    // The media engine starts on a thread of its own while Qt and the window are built.
#ifdef TOVELA_HAVE_MEDIA
  media::GstMediaPlayer player;
  if (TraceOn()) player.setTrace([](std::string_view text) { Trace(text); });
#else
  NullMediaPlayer player;
#endif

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

  QtPrompts qtPrompts;
  // Once the run ends unattended, questions answer themselves as nobody can.
  EndingPrompts prompts(qtPrompts);
  QtShell shell;
  SystemClock clock;
  LcgRandom random;
  Jukebox jb(paths, Platform{prompts, player, shell, clock, random});
  jb.files().takesHandoffs = role == InstanceRole::First;

  // SIGTERM, SIGINT, SIGHUP and the desktop session's end close the window the ordinary
  // way, through the exit save that asks nothing, then the end-of-run steps. Taken from
  // here on (one sent earlier is served now): a question of the start-up below is answered
  // as nobody is there.
  SessionEnd sessionEnd(prompts);
  sessionEnd.CatchSignals();

  // The core's start-up (settings, the restore or the names given, the first song's open)
  // runs before the window is built: the engine opens and prerolls the song on its thread
  // meanwhile. A question it asks (the recovery copy, an unreadable cassette) has no parent
  // window yet and shows on its own.
  jb.files().Startup(names, role == InstanceRole::Second);

  TMainForm form(jb);
  qtPrompts.setParent(&form);
  sessionEnd.Attach(form);
  form.ShowStartUp();
  // The forms that live as long as the program, in their order after the main window: the
  // settings dialog (whose creation may start the companion display program), the about box.
  TSetupForm setupForm(
      jb, [&form](const std::function<void()>& command) { form.Run(command); }, &form);
  TVersionForm versionForm(&form);
  form.showSetup = [&setupForm] { setupForm.ShowDialog(); };
  form.showAbout = [&versionForm] { versionForm.exec(); };
  form.onClosed = [] { QCoreApplication::quit(); };

  // The desktop's media controls: commands run as the window runs its buttons' commands.
  Mpris mpris(
      jb, [&form](const std::function<void()>& command) { form.Run(command); },
      [] { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); });
  form.onRendered = [&mpris](const WindowState&) { mpris.Update(); };
  if (sessionBusReachable()) mpris.Register(QDBusConnection::sessionBus());
  // The main window's creation has run the start-up steps; the character's dialog comes
  // after the other forms.
  form.CreateDialogForm();
  // A cassette that plays on goes straight to the notification area; without one the
  // window stays in view, since a hidden window with no icon could not come back.
  if (jb.play.playing && TrayIcon::Available())
    form.MinimizeToTray();
  else
    form.show();
  if (TraceOn() && form.windowHandle())
    form.windowHandle()->installEventFilter(new ExposeTrace(&form));
  // The end of start-up, in the tray or in view.
  Trace("window shown");
  StallWatch stallWatch;
  sessionEnd.Start();
  int rc = QApplication::exec();
  form.onRendered = nullptr;
  stallWatch.Report();
  Trace("process end");
  instance.release();
  return rc;
}
