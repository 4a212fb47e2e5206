// SPDX-License-Identifier: MIT
// The jukebox in a real notification area: Xvfb, with trayer as the notification area. A
// cassette given on the command line plays and the window goes straight to the tray; a double
// click on the icon brings it back; a minimise sends it to the tray again with the song in play
// as the icon's tip; a right click opens the tray menu with the playing captions; a double click
// brings the window back once more. The program's trace (TOVELA_TRACE) reports what the icon and
// its menu hold; xdotool finds the windows and clicks the icon. Every step has a deadline.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#ifdef TOVELA_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "CassetteWriter.h"
#include "Display.h"
#include "Fakes.h"
#include "Process.h"
#include "SongWriters.h"
#include "Wait.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

#ifdef TOVELA_HAVE_XCB
// What a window manager does when the user minimises a window: it unmaps the window and marks
// it iconic in WM_STATE, which the program takes as its minimise.
bool iconify(const std::string& display, unsigned long window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!c || xcb_connection_has_error(c)) return false;
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
  bool ok = atom != nullptr;
  if (ok) {
    const std::uint32_t iconic[2] = {3, 0};
    xcb_unmap_window(c, static_cast<xcb_window_t>(window));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom->atom,
                        atom->atom, 32, 2, iconic);
    // A round trip before leaving: a server may drop the requests of a client that hangs up
    // before they were read.
    xcb_get_input_focus_reply_t* sync =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    ok = sync != nullptr;
    std::free(sync);
  }
  std::free(atom);
  xcb_disconnect(c);
  return ok;
}
#endif

class TrayProgram : public ::testing::Test {
 protected:
  TempDir dir;
  std::string display;
  std::unique_ptr<VirtualDisplay> xvfb;
  std::unique_ptr<NotificationArea> trayer;

  std::string trace() const { return dir.file("trace.txt"); }
  std::string traceText() const { return fs::readFile(trace()).value_or(""); }
  std::string shots() const { return std::string(TOVELA_BINARY_DIR) + "/screenshots"; }
  void screenshot(const std::string& name) {
    if (OnPath("import").empty()) return;
    fs::makeDirs(shots());
    RunOnDisplay(display, "import -window root " + shots() + "/" + name);
  }

  void SetUp() override {
#ifndef TOVELA_HAVE_XCB
    GTEST_SKIP() << "built without xcb headers (libxcb1-dev): the minimise cannot be played";
#endif
    for (const char* tool : {"Xvfb", "trayer", "xdotool"})
      if (OnPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    xvfb = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(xvfb->name().empty()) << "Xvfb did not start";
    display = xvfb->name();
    trayer = std::make_unique<NotificationArea>(display);
    ASSERT_TRUE(trayer->shown(10s)) << "trayer did not show its panel";
  }

  void TearDown() override {
    trayer.reset();
    xvfb.reset();
  }

  std::vector<unsigned long> mainWindows() {
    return VisibleWindows(display, "--name '^TOVELA - '");
  }
  // The icon: the program's small window in the notification area.
  unsigned long icon() {
    for (unsigned long w : VisibleWindows(display, "--class '^tovela$'")) {
      const WindowSize s = SizeOf(display, w);
      if (s.width > 0 && s.width <= 64 && s.height <= 64) return w;
    }
    return 0;
  }
  void doubleClick(unsigned long window) {
    RunOnDisplay(display, "xdotool mousemove --window " + std::to_string(window) + " 10 10");
    RunOnDisplay(display, "xdotool click --repeat 2 --delay 80 1");
  }
  bool traced(const std::string& text) { return traceText().find(text) != std::string::npos; }
  int count(const std::string& text) {
    const std::string t = traceText();
    int n = 0;
    for (auto at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(TrayProgram, GoesToTheTrayNamesTheSongInItsTipOpensItsMenuAndComesBack) {
  const std::string a = dir.write("m/一曲目.wav", WavSilence(40000));
  const std::string b = dir.write("m/two.wav", WavSilence(40000));
  const std::string cas = dir.file("テープ.cas");
  WriteCassette(cas, CassetteLines({a, b}, {"一曲目の歌", "二曲目"}));
  fs::makeDirs(dir.file("config/tovela"));
  Child app({binDir() + "/tovela", cas},
            EnvironmentWith({{"DISPLAY", display},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"XDG_CONFIG_HOME", dir.file("config")},
                             {"TOVELA_TRACE", "1"}}),
            Sink::Discarded(), Sink::ToFile(trace()));
  ASSERT_TRUE(app.started());

  // The cassette plays, so the window goes straight to the notification area.
  ASSERT_TRUE(WaitUntil([&] { return traced("window in the tray") && icon() != 0; }, 20s))
      << traceText();
  EXPECT_TRUE(mainWindows().empty());
  EXPECT_TRUE(traced("tray icon shown, tip: 一曲目の歌"));

  // Double click: the window is back and the icon gone.
  doubleClick(icon());
  ASSERT_TRUE(WaitUntil([&] { return !mainWindows().empty(); }, 10s))
      << "the window did not come back";
  EXPECT_TRUE(WaitUntil([&] { return icon() == 0; }, 5s));

  // Minimised by the window system: the window and its taskbar entry go, the icon comes with
  // the song in play as its tip.
  std::this_thread::sleep_for(1s);  // a user looks at the window before minimising it
#ifdef TOVELA_HAVE_XCB
  ASSERT_TRUE(iconify(display, mainWindows().front()));
#endif
  ASSERT_TRUE(WaitUntil([&] { return mainWindows().empty() && icon() != 0; }, 10s))
      << "not in the tray\n"
      << traceText();
  // The tip as the icon itself holds it (read back from the icon when it is shown).
  EXPECT_EQ(count("tray icon shown, tip: 一曲目の歌"), 2) << traceText();
  const unsigned long i = icon();
  RunOnDisplay(display, "xdotool mousemove --window " + std::to_string(i) + " 10 10");

  // Right click: PmTray at the cursor, with the captions of a song in play.
  RunOnDisplay(display, "xdotool click 3");
  ASSERT_TRUE(WaitUntil([&] { return traced("tray menu:"); }, 5s)) << "the menu did not open";
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (unsigned long w : VisibleWindows(display, "--class '^tovela$'"))
          if (SizeOf(display, w).height > 100) return true;
        return false;
      },
      5s))
      << "no menu on the screen";
  screenshot("tray-menu.png");
  const std::string t = traceText();
  const std::string menu = t.substr(t.rfind("tray menu:"));
  for (const char* caption :
       {"[ウィンドウ表示：テープ.cas]", "[前の曲へ：二曲目]", "[一時停止：一曲目の歌]",
        "[次の曲へ：二曲目]", "[セパレートシャッフル：ﾗｽﾄまでの1曲]", "[TOVELAの設定]",
        "[再生曲を別のカセットにも収録]", "[カセット交換]", "[TOVLA終了]"})
    EXPECT_NE(menu.find(caption), std::string::npos) << caption << " in " << menu;
  RunOnDisplay(display, "xdotool key Escape");

  // Double click: back again.
  ASSERT_NE(icon(), 0u);
  doubleClick(icon());
  ASSERT_TRUE(WaitUntil([&] { return !mainWindows().empty(); }, 10s))
      << "the window did not come back";
  EXPECT_TRUE(WaitUntil([&] { return icon() == 0; }, 5s));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace tovela::fakes
