// SPDX-License-Identifier: MIT
// The jukebox program: the instance lock and the hand-off to a running copy, the media engine
// and the core's start-up (the first song prerolls meanwhile), then the Qt application with
// its translations and fonts, and the main window.

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/BusHandoff.h"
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
#include "platform/Locale.h"
#include "platform/Trace.h"
#include "qtshared/ExposeTrace.h"
#ifdef TOVELA_HAVE_MEDIA
#include "platform/media/GstMediaPlayer.h"
#endif

namespace tovela {
namespace {

// Builds the Qt application the first time a question is asked: the core's start-up runs
// before the application exists, and a question it asks is its first need of one.
class AppOnDemand final : public Prompts {
 public:
  AppOnDemand(Prompts& inner, std::function<void()> build)
      : inner_(inner), build_(std::move(build)) {}
  Answer message(const std::string& text, const std::string& title, MsgIcon icon,
                 MsgButtons buttons) override {
    build_();
    return inner_.message(text, title, icon, buttons);
  }
  std::vector<std::string> openFiles(const FileDialogRequest& request) override {
    build_();
    return inner_.openFiles(request);
  }
  std::optional<std::string> saveFile(const FileDialogRequest& request) override {
    build_();
    return inner_.saveFile(request);
  }
  std::optional<std::string> browseFolder(const std::string& title,
                                          const std::string& initialDir) override {
    build_();
    return inner_.browseFolder(title, initialDir);
  }

 private:
  Prompts& inner_;
  std::function<void()> build_;
};

// The forms that live as long as the program, built after the main window (their parent):
// the settings dialog and the about box; the desktop's media controls follow each render.
struct ProgramForms final : TMainForm::Host {
  TSetupForm* setup = nullptr;
  TVersionForm* version = nullptr;
  Mpris* mpris = nullptr;

  void ShowSetup() override {
    if (setup) setup->ShowDialog();
  }
  void ShowAbout(bool modal) override {
    if (!version) return;
    if (modal) {
      version->exec();
    } else if (!version->isVisible()) {
      version->show();
      version->raise();
    }
  }
  void Closed() override { QCoreApplication::quit(); }
  void Rendered(const WindowState&) override {
    if (mpris) mpris->Update();
  }
};

}  // namespace
}  // namespace tovela

namespace {

// A session bus that is there: named by the environment, or the user bus of a systemd
// session. Without one, nothing is started for it (no bus is launched on demand).
bool sessionBusReachable() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

// The demo cassette an installed copy opens on its first start (no settings file yet). A copy
// run from the build tree starts empty: scripts/run.sh offers the demo there itself.
std::optional<std::string> firstStartDemo(const tovela::AppPaths& paths) {
  namespace stdfs = std::filesystem;
  std::error_code ec;
  if (paths.shareDir == paths.programDir || stdfs::exists(paths.iniFile, ec)) return std::nullopt;
  for (const auto& entry : stdfs::directory_iterator(paths.demoDir, ec))
    if (entry.path().extension() == ".cas" && entry.is_regular_file(ec))
      return entry.path().string();
  return std::nullopt;
}

// The data folder could not take the hand-off: the session bus, else a message. A second
// window on the same data folder would fight the running copy over its files.
int handOverAnotherWay(int argc, char** argv, const tovela::AppPaths& paths,
                       const std::vector<std::string>& names) {
  using namespace tovela;
  {
    QCoreApplication core(argc, argv);
    if (HandOverByBus(names)) return 0;
  }
  const std::string text = "TOVELAはすでに起動しています。データフォルダ " + paths.dataDir +
                           " に書き込めないため、ファイルを渡せませんでした。";
  std::fprintf(stderr, "tovela: %s\n", text.c_str());
  if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    QApplication app(argc, argv);
    QMessageBox::warning(nullptr, "TOVELA", QString::fromStdString(text));
  }
  return 1;
}

}  // namespace

namespace {
// The exit status a teardown cut short by its alarm ends with.
volatile std::sig_atomic_t endCode = 0;
}  // namespace

int main(int argc, char** argv) {
  using namespace tovela;
  // The ending signals wait (blocked in every thread started from here on) until the window
  // thread takes them once the Qt application exists: one that arrives during the core's
  // start-up still ends the run the ordinary way.
  endsignals::Hold();
  // One malloc arena for every thread: each thread of its own (the engine's, the synth's,
  // the streaming threads) would otherwise keep an arena whose freed pages stay resident.
  // Their allocations are few and small (a buffer per block), so sharing costs no time.
  mallopt(M_ARENA_MAX, 1);
  Trace("process start");
  text::EnsureUtf8Locale();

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
  if (role == InstanceRole::HandedOff) {
    Trace("handed off");
    return 0;
  }
  if (role == InstanceRole::Undelivered) return handOverAnotherWay(argc, argv, paths, names);
  if (role == InstanceRole::First && names.empty()) {
    if (auto demo = firstStartDemo(paths)) names.push_back(*demo);
  }

  // The media engine starts on a thread of its own, with the plugins WAV, MP3 and MIDI
  // songs need (the rest load with the first song that needs them).
#ifdef TOVELA_HAVE_MEDIA
  media::GstMediaPlayerOptions engineOptions;
  engineOptions.commonFeaturesFirst = true;
  media::GstMediaPlayer player(engineOptions);
  if (TraceOn()) player.setTrace([](std::string_view text) { Trace(text); });
#else
  NullMediaPlayer player;
#endif

  // The Qt application is built after the core's start-up (below), unless a question of the
  // start-up needs it sooner.
  std::optional<QApplication> app;
  QTranslator qtTranslator;
  QtPrompts qtPrompts;
  std::function<void()> buildApp;
  AppOnDemand appPrompts(qtPrompts, [&buildApp] { buildApp(); });
  // Once the run ends unattended, questions answer themselves as nobody can.
  EndingPrompts prompts(appPrompts);
  QtShell shell(prompts);
  SystemClock clock;
  const char* draws = std::getenv("TOVELA_DRAWS");
  ScriptedRandom random(ScriptedRandom::Parse(draws ? draws : ""));
  Jukebox jb(paths, Platform{prompts, player, shell, clock, random});
  jb.files().SetTakesHandoffs(role == InstanceRole::First);

  // SIGTERM, SIGINT, SIGHUP and the desktop session's end close the window the ordinary
  // way, through the exit save that asks nothing, then the end-of-run steps. Caught from the
  // application's construction on: a question of the start-up is answered as nobody is there.
  std::optional<SessionEnd> sessionEnd;
  buildApp = [&] {
    if (app) return;
    app.emplace(argc, argv);
    QApplication::setApplicationName("tovela");
    QGuiApplication::setDesktopFileName("tovela");
    if (qtTranslator.load(QLocale(QLocale::Japanese), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QApplication::installTranslator(&qtTranslator);
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
    QFont::insertSubstitution("MS PGothic", "IPAPGothic");
    QFont::insertSubstitution("MS UI Gothic", "IPAPGothic");
    sessionEnd.emplace(prompts);
    sessionEnd->CatchSignals();
  };

  // The core's start-up (settings, the restore or the names given, the first song's open)
  // runs before Qt is built: the engine opens and prerolls the song on its thread meanwhile.
  // A question it asks (the recovery copy, an unreadable cassette) builds the application
  // first and shows on its own, without a parent window.
  jb.files().Startup(names, role == InstanceRole::Second);
  buildApp();
  Trace("application built");

  ProgramForms forms;
  TMainForm form(jb, &forms);
  qtPrompts.setParent(&form);
  sessionEnd->Attach(form);
  form.ShowStartUp();
  // The forms that live as long as the program, in their order after the main window: the
  // settings dialog (whose creation may start the companion display program), the about box.
  TSetupForm setupForm(
      jb, [&jb](const std::function<void()>& command) { jb.RunCommand(command); }, &form);
  TVersionForm versionForm(&form);
  forms.setup = &setupForm;
  forms.version = &versionForm;

  // The desktop's media controls: commands run as the window runs its buttons' commands.
  // What may run now is the core's gate's to say.
  Mpris mpris(jb, [](const std::function<void()>& command) { command(); });
  forms.mpris = &mpris;
  if (sessionBusReachable()) mpris.Register(QDBusConnection::sessionBus());
  // The main window's creation has run the start-up steps; the character's dialog comes
  // after the other forms.
  form.CreateDialogForm();
  // A cassette that plays on goes straight to the notification area; without one the
  // window stays in view, since a hidden window with no icon could not come back.
  if (jb.play().playing && TrayIcon::Available())
    form.MinimizeToTray();
  else
    form.show();
  if (TraceOn() && form.windowHandle())
    TraceFirstExpose(form.windowHandle(), [](const std::string& line) { Trace(line); });
  // The end of start-up, in the tray or in view.
  Trace("window shown");
  StallWatch stallWatch;
  sessionEnd->Start();
  int rc = QApplication::exec();
  forms.mpris = nullptr;
  stallWatch.Report();
  Trace("process end");
  instance.release();
  // Everything is saved by now; what is left is taking down the forms and the media engine.
  // A teardown that hangs must not keep the program from ending: after 5 s it ends without it.
  endCode = rc;
  std::signal(SIGALRM, [](int) { _exit(endCode); });
  alarm(5);
  return rc;
}
