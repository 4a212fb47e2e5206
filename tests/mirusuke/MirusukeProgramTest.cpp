// SPDX-License-Identifier: MIT
// The mirusuke program itself: it runs alone, never hangs on a bad settings file, ends cleanly
// on SIGTERM keeping its position, runs once, and ends with the jukebox's link. Each case
// has its own deadlines; a copy still running at the end of a case is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CassetteWriter.h"
#include "Display.h"
#include "Fakes.h"
#include "Process.h"
#include "SongWriters.h"
#include "Wait.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace mirusuke {
namespace {

using namespace std::chrono_literals;
using tovela::IniFile;
using tovela::fakes::Child;
using tovela::fakes::EnvironmentWith;
using tovela::fakes::OnPath;
using tovela::fakes::RunOnDisplay;
using tovela::fakes::Sink;
using tovela::fakes::VirtualDisplay;
namespace fs = tovela::fs;

class MirusukeProgram : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  std::string config = dir.file("config");
  std::string data = config + "/tovela";
  std::string ini = data + "/Tovela.ini";
  std::string own = data + "/Mirusuke.ini";

  void SetUp() override { ASSERT_TRUE(fs::exists(bin("mirusuke"))) << bin("mirusuke"); }
  static std::string bin(const std::string& name) { return tovela::fakes::binDir() + "/" + name; }
  // Starts the program with its trace in a file of its own (trace()).
  std::unique_ptr<Child> start() {
    trace_ = dir.file("mirusuke-" + std::to_string(++runs_) + ".trace");
    return std::make_unique<Child>(
        std::vector<std::string>{bin("mirusuke")},
        EnvironmentWith(
            {{"XDG_CONFIG_HOME", config}, {"QT_QPA_PLATFORM", "offscreen"}, {"TOVELA_TRACE", "1"}}),
        Sink::Discarded(), Sink::ToFile(trace_));
  }
  const std::string& trace() const { return trace_; }
  // The last start's window is up: its files are read and its signals served.
  bool ready(Child& app) { return tovela::fakes::WaitForText(trace_, "] window shown", 60s, &app); }
  void writeLink(const std::string& keys) {
    fs::makeDirs(data);
    ASSERT_TRUE(fs::writeFileAtomic(
        ini, *tovela::text::toCp932("[SETUP]\r\nMirusuke=1\r\n[MIRUSUKE]\r\n" + keys)));
  }

 private:
  std::string trace_;
  int runs_ = 0;
};

TEST_F(MirusukeProgram, RunsAloneAndEndsOnSigtermKeepingItsPosition) {
  // No data folder at all: the jukebox has never run.
  auto app = start();
  ASSERT_TRUE(app->started());
  ASSERT_TRUE(ready(*app));
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(10s), 0);
  IniFile mine = IniFile::load(own);
  EXPECT_TRUE(mine.has("WINDOW", "Left"));
  EXPECT_TRUE(mine.has("WINDOW", "Top"));
  EXPECT_FALSE(fs::exists(ini));  // the jukebox's file is not made by the display
}

// A SIGTERM while the program starts waits for its window, which then closes the ordinary way.
TEST_F(MirusukeProgram, AnEarlySigtermClosesTheWindowInOrder) {
  auto app = start();
  ASSERT_TRUE(tovela::fakes::WaitForText(trace(), "] process start", 30s, app.get()));
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
  EXPECT_TRUE(IniFile::load(own).has("WINDOW", "Left"));
}

TEST_F(MirusukeProgram, BadSettingsFilesNeverHangIt) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0); }},
      {"folder", [&] { ASSERT_EQ(mkdir(ini.c_str(), 0755), 0); }},
      {"garbage",
       [&] { fs::writeFileAtomic(ini, std::string("\xFF\x00\x81[MIRUSUKE\r\nPlay=\x82", 16)); }},
  };
  for (const auto& c : cases) {
    fs::makeDirs(data);
    c.make();
    auto app = start();
    ASSERT_TRUE(ready(*app)) << c.what;
    // SIGTERM is served by the event loop: a read blocked on the FIFO would never end.
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(10s), 0) << c.what;
    if (fs::isDirectory(ini)) rmdir(ini.c_str());
    fs::removeFile(ini);
  }
}

TEST_F(MirusukeProgram, ASecondStartLeavesTheFirstWindow) {
  writeLink("Visible=1\r\nPlay=0\r\n");
  auto first = start();
  ASSERT_TRUE(ready(*first));
  auto second = start();
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(10s), 0);
}

TEST_F(MirusukeProgram, EndsWhenTheJukeboxEndsTheLink) {
  writeLink("Visible=1\r\nPlay=1\r\nPlaySong=歌\r\nPlayingIndex=1\r\nCount=1\r\n");
  auto app = start();
  ASSERT_TRUE(ready(*app));
  // The jukebox's exit: Visible "0", every other key kept.
  ASSERT_TRUE(IniFile::update(ini, [](IniFile& f) { f.writeBool("MIRUSUKE", "Visible", false); }));
  EXPECT_EQ(app->wait(10s), 0);
  EXPECT_TRUE(IniFile::load(own).has("WINDOW", "Left"));
}

// ---------------------------------------------------------------------------------------
// The jukebox and the display together.

// The jukebox with the display link on (SETUP/Mirusuke=1) and the display program beside it:
// a press of １曲停止 in the display makes the jukebox stop after the song in play.
TEST_F(MirusukeProgram, StopAfterOnePressedOnTheDisplayStopsTheJukeboxAfterTheSong) {
  ASSERT_TRUE(fs::exists(bin("tovela")));
  std::unique_ptr<VirtualDisplay> display;
  if (!OnPath("Xvfb").empty()) {
    display = std::make_unique<VirtualDisplay>("1024x640x24");
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
  }
  const std::vector<std::string> env =
      display ? EnvironmentWith({{"XDG_CONFIG_HOME", config},
                                 {"DISPLAY", display->name()},
                                 {"QT_QPA_PLATFORM", "xcb"}})
              : EnvironmentWith({{"XDG_CONFIG_HOME", config}, {"QT_QPA_PLATFORM", "offscreen"}});

  std::vector<std::string> songs;
  for (const char* name : {"一曲目.wav", "二曲目.wav", "三曲目.wav"})
    songs.push_back(dir.write(std::string("songs/") + name, tovela::fakes::WavTone(3000)));
  const std::string cas = dir.file("テープ.cas");
  ASSERT_TRUE(tovela::fakes::WriteCassette(
      cas, tovela::fakes::CassetteLines(songs, {"一曲目", "二曲目", "三曲目"})));
  fs::makeDirs(data);
  ASSERT_TRUE(IniFile::update(ini, [](IniFile& f) { f.writeBool("SETUP", "Mirusuke", true); }));

  Child jukebox({bin("tovela"), cas}, env, Sink::Discarded());
  auto link = [&] {
    return tovela::link::ReadDisplayLink(ini).value_or(tovela::link::DisplaySnapshot{});
  };
  auto waitFor = [&](const std::function<bool(const tovela::link::DisplaySnapshot&)>& done,
                     std::chrono::seconds deadline) {
    return tovela::fakes::WaitUntil([&] { return !jukebox.running() || done(link()); }, deadline) &&
           jukebox.running();
  };
  ASSERT_TRUE(waitFor([](const auto& s) { return s.play && s.playingIndex == 1; }, 20s))
      << "the jukebox did not publish the first song";
  EXPECT_EQ(link().casFile, cas);
  EXPECT_EQ(link().count, 3);
  EXPECT_EQ(link().playSong, "一曲目");

  // The jukebox may have started the display itself; a second one then leaves at once.
  Child display2({bin("mirusuke")}, env, Sink::Discarded());
  bool clicked = false;
  if (display && !OnPath("xdotool").empty()) {
    // The window of whichever copy runs, once it is mapped with its size.
    std::string id;
    int w = 0, h = 0;
    tovela::fakes::WaitUntil(
        [&] {
          id =
              RunOnDisplay(display->name(), "xdotool search --onlyvisible --name ミル助 | head -1");
          if (id.empty()) return false;
          std::string geo =
              RunOnDisplay(display->name(), "xdotool getwindowgeometry --shell " + id);
          if (auto at = geo.find("WIDTH="); at != std::string::npos)
            w = std::atoi(geo.c_str() + at + 6);
          if (auto at = geo.find("HEIGHT="); at != std::string::npos)
            h = std::atoi(geo.c_str() + at + 7);
          return w > 0 && h > 0;
        },
        20s, {}, 100ms);
    if (!id.empty() && w > 0 && h > 0) {
      // The buttons share the bottom row; １曲停止 is the right one.
      const int x = w - 12 - (w - 24 - 12) / 6, y = h - 12 - 12;
      RunOnDisplay(display->name(), "xdotool mousemove --window " + id.substr(0, id.find('\n')) +
                                        " " + std::to_string(x) + " " + std::to_string(y) +
                                        " click 1");
      clicked = true;
    }
  }
  // Without a display to click on, write How as the button does.
  if (!clicked) {
    ASSERT_TRUE(tovela::link::WriteHow(ini, tovela::link::kStopAfterOne));
  }
  ASSERT_TRUE(waitFor([](const auto& s) { return s.how == 2; }, 5s)) << "the press was not written";

  // The first song ends and nothing follows it.
  std::set<int> indexes;
  ASSERT_TRUE(waitFor(
      [&](const auto& s) {
        if (s.play) indexes.insert(s.playingIndex);
        return !s.play;
      },
      20s))
      << "the jukebox did not stop after the song";
  EXPECT_EQ(indexes, std::set<int>{1});
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(link().play);
  EXPECT_EQ(link().playSong, "停止");
  EXPECT_EQ(link().how, 2);

  jukebox.signal(SIGTERM);
  EXPECT_EQ(jukebox.wait(15s), 0);
  EXPECT_FALSE(link().visible);
  display2.signal(SIGTERM);
  EXPECT_EQ(display2.wait(10s), 0);
}

}  // namespace
}  // namespace mirusuke
