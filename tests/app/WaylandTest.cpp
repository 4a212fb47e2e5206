// SPDX-License-Identifier: MIT
// The programs on a Wayland desktop: a headless Weston of the test's own, with no X display
// and the session marked as Wayland, so Qt chooses its Wayland platform by itself. The jukebox's
// window comes on the screen as a Wayland client, a movie shows its picture through waylandsink
// (seen in Weston's own screenshot) and play goes on to the next song; the display program and
// the converter come on the screen the same way. Skipped, with the reason, without Weston or
// Qt's Wayland platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <memory>

#include "CassetteWriter.h"
#include "Fakes.h"
#include "Process.h"
#include "SongWriters.h"
#include "Wait.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

constexpr const char* kSocket = "tovela-test";

class WaylandDesktop : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Child> weston;

  std::string runtime() const { return dir.file("runtime"); }
  std::string trace() const { return dir.file("trace.txt"); }
  std::string traceText() const { return fs::readFile(trace()).value_or(""); }
  bool traced(const std::string& text) const { return traceText().find(text) != std::string::npos; }

  void SetUp() override {
    if (OnPath("weston").empty())
      GTEST_SKIP() << "weston is not installed (scripts/setup.sh installs it)";
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (!QFileInfo::exists(plugin))
      GTEST_SKIP() << "Qt's Wayland platform is not installed (Debian package qt6-wayland)";
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    ASSERT_TRUE(fs::makeDirs(runtime()));
    ::chmod(runtime().c_str(), 0700);
    // The pixman renderer draws for real, so Weston's screenshots show what clients drew.
    weston = std::make_unique<Child>(
        std::vector<std::string>{OnPath("weston"), "--backend=headless-backend.so", "--use-pixman",
                                 std::string("--socket=") + kSocket, "--idle-time=0", "--debug",
                                 "--width=800", "--height=600"},
        EnvironmentWith({{"XDG_RUNTIME_DIR", runtime()}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}),
        Sink::Discarded(), Sink::ToFile(dir.file("weston.txt")));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(runtime() + "/" + kSocket); }, 15s))
        << "Weston did not start: " << fs::readFile(dir.file("weston.txt")).value_or("");
  }
  void TearDown() override {
    if (weston) weston->signal(SIGTERM);
    if (weston) weston->wait(10s);
  }

  // A Wayland session's environment: the session type set, Qt left to choose. `xDisplay` names
  // an X display too, as a session with Xwayland does (here one that is not there).
  std::vector<std::string> session(const std::string& xDisplay = "") const {
    return EnvironmentWith({{"XDG_RUNTIME_DIR", runtime()},
                            {"WAYLAND_DISPLAY", kSocket},
                            {"XDG_SESSION_TYPE", "wayland"},
                            {"DISPLAY", xDisplay},
                            {"QT_QPA_PLATFORM", ""},
                            {"DBUS_SESSION_BUS_ADDRESS", ""},
                            {"XDG_CONFIG_HOME", dir.file("config")},
                            {"TOVELA_TRACE", "1"}});
  }

  // How many pixels of Weston's screen are the movie's pure red, in a screenshot taken now.
  int redPixels() {
    const std::string shots = dir.file("shots");
    fs::makeDirs(shots);
    Child shot({"/bin/sh", "-c", "cd '" + shots + "' && rm -f *.png && exec weston-screenshooter"},
               session(), Sink::Discarded(), Sink::Discarded());
    if (shot.wait(10s) != 0) return 0;
    const QStringList pngs = QDir(QString::fromStdString(shots)).entryList({"*.png"});
    if (pngs.isEmpty()) return 0;
    const QImage image(QString::fromStdString(shots) + "/" + pngs.front());
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
      }
    return red;
  }
};

TEST_F(WaylandDesktop, TheJukeboxIsAWaylandClientAndAMovieShowsItsPicture) {
  const std::string movie = dir.file("m/red.avi");
  fs::makeDirs(dir.file("m"));
  Child encode({OnPath("gst-launch-1.0"), "-q", "videotestsrc", "num-buffers=100", "pattern=red",
                "!", "video/x-raw,framerate=25/1,width=320,height=240", "!", "jpegenc", "!",
                "avimux", "!", "filesink", "location=" + movie},
               EnvironmentWith({}), Sink::Discarded(), Sink::Discarded());
  ASSERT_EQ(encode.wait(30s), 0) << "gst-launch-1.0 could not write the movie";
  const std::string song = dir.write("m/after.wav", WavSilence(3000));
  const std::string cas = dir.file("映画.cas");
  WriteCassette(cas, CassetteLines({movie, song}, {"赤い映画", "after"}));
  fs::makeDirs(dir.file("config/tovela"));

  // With an X display named as well, the movie still goes to the compositor.
  Child app({binDir() + "/tovela", cas}, session(":9999"), Sink::Discarded(),
            Sink::ToFile(trace()));
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(WaitUntil([&] { return traced("window exposed on wayland"); }, 20s)) << traceText();
  ASSERT_TRUE(WaitUntil([&] { return traced("video sink: waylandsink"); }, 20s)) << traceText();
  // The movie's window on the compositor: its red frames on Weston's screen.
  EXPECT_TRUE(WaitUntil([&] { return redPixels() > 20000; }, 15s)) << traceText();
  // Play goes on past the movie.
  EXPECT_TRUE(WaitUntil([&] { return traced("playing 2 from 0 ms"); }, 20s)) << traceText();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

TEST_F(WaylandDesktop, TheDisplayProgramAndTheConverterAreWaylandClients) {
  fs::makeDirs(dir.file("config/tovela"));
  for (const char* program : {"mirusuke", "hensuke"}) {
    SCOPED_TRACE(program);
    Child app({binDir() + "/" + program}, session(), Sink::Discarded(), Sink::ToFile(trace()));
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(WaitUntil([&] { return traced("window exposed on wayland"); }, 20s)) << traceText();
    app.signal(SIGTERM);
    EXPECT_NE(app.wait(15s), -1) << "still running after SIGTERM";
  }
}

}  // namespace
}  // namespace tovela::fakes
