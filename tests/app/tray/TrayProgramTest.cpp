// The jukebox in a real notification area: Xvfb, with trayer as the notification area. A
// cassette given on the command line plays and the window goes straight to the tray; a double
// click on the icon brings it back; a minimise sends it to the tray again with the song in play
// as the icon's tip; a right click opens the tray menu with the playing captions; a double click
// brings the window back once more. The program's trace (TOVELA_TRACE) reports what the icon and
// its menu hold; xdotool finds the windows and clicks the icon. Every step has a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#ifdef TOVELA_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "Fakes.h"
#include "platform/FileUtil.h"

extern char** environ;

namespace tovela::fakes {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const auto& x : extra) replaced |= v.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
    if (!replaced) env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A child process, killed at the end of the case if it still runs.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& output = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = output.empty() ? "/dev/null" : output.c_str();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> a = argv, e = env;
    std::vector<char*> ap, ep;
    for (auto& s : a) ap.push_back(s.data());
    ap.push_back(nullptr);
    for (auto& s : e) ep.push_back(s.data());
    ep.push_back(nullptr);
    if (posix_spawnp(&pid_, ap[0], &actions, nullptr, ap.data(), ep.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0 || done_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return !done_;
  }
  void signal(int sig) {
    if (running()) ::kill(pid_, sig);
  }
  int wait(std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    while (running()) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

// Runs a short command on the display and returns its standard output ("" on failure).
std::string run(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " timeout 10 " + command + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

std::vector<unsigned long> windows(const std::string& display, const std::string& search) {
  std::vector<unsigned long> out;
  std::stringstream ids(run(display, "xdotool search --onlyvisible " + search));
  unsigned long id;
  while (ids >> id) out.push_back(id);
  return out;
}

struct Size {
  int width = 0, height = 0;
};
Size sizeOf(const std::string& display, unsigned long window) {
  std::string g = run(display, "xdotool getwindowgeometry " + std::to_string(window));
  Size s;
  auto at = g.find("Geometry: ");
  if (at != std::string::npos) std::sscanf(g.c_str() + at + 10, "%dx%d", &s.width, &s.height);
  return s;
}

bool until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

void writeWav(const std::string& path, int seconds) {
  const std::uint32_t rate = 8000, n = rate * static_cast<std::uint32_t>(seconds);
  std::string data(2 * n, '\0');
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + 2 * n) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(rate)
      << u32(rate * 2) << u16(2) << u16(16) << "data" << u32(2 * n) << data;
}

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
  std::unique_ptr<Child> xvfb, trayer;

  std::string trace() const { return dir.file("trace.txt"); }
  std::string traceText() const { return fs::readFile(trace()).value_or(""); }
  std::string shots() const { return std::string(TOVELA_BINARY_DIR) + "/screenshots"; }
  void screenshot(const std::string& name) {
    if (!onPath("import")) return;
    fs::makeDirs(shots());
    run(display, "import -window root " + shots() + "/" + name);
  }

  void SetUp() override {
#ifndef TOVELA_HAVE_XCB
    GTEST_SKIP() << "built without xcb headers (libxcb1-dev): the minimise cannot be played";
#endif
    for (const char* tool : {"Xvfb", "trayer", "xdotool"})
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    // Xvfb names its display on the pipe once it is ready.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp"},
        environment({}));
    ::close(fds[1]);
    std::string number;
    auto end = Clock::now() + 15s;
    while (xvfb->started() && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        if (!xvfb->running()) break;
        continue;
      }
      char ch;
      if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number.push_back(ch);
    }
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
    trayer = std::make_unique<Child>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                 "pixel", "--width", "100", "--height", "24", "--SetDockType",
                                 "true"},
        environment({"DISPLAY=" + display}));
    ASSERT_TRUE(until([&] { return !windows(display, "--name '^panel$'").empty(); }, 10s))
        << "trayer did not show its panel";
  }

  void TearDown() override {
    trayer.reset();
    if (xvfb) {
      xvfb->signal(SIGTERM);
      xvfb->wait(5s);
    }
  }

  std::vector<unsigned long> mainWindows() { return windows(display, "--name '^TOVELA - '"); }
  // The icon: the program's small window in the notification area.
  unsigned long icon() {
    for (unsigned long w : windows(display, "--class '^tovela$'")) {
      Size s = sizeOf(display, w);
      if (s.width > 0 && s.width <= 64 && s.height <= 64) return w;
    }
    return 0;
  }
  void doubleClick(unsigned long window) {
    run(display, "xdotool mousemove --window " + std::to_string(window) + " 10 10");
    run(display, "xdotool click --repeat 2 --delay 80 1");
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
  fs::makeDirs(dir.file("m"));
  const std::string a = dir.file("m/一曲目.wav"), b = dir.file("m/two.wav");
  writeWav(a, 40);
  writeWav(b, 40);
  const std::string cas = dir.file("テープ.cas");
  fs::writeTextLines(cas, {a, b, "0", "0", "---", "一曲目の歌", "二曲目", "---", "4"});
  fs::makeDirs(dir.file("config/tovela"));
  Child app({binDir() + "/tovela", cas},
            environment({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                         "XDG_CONFIG_HOME=" + dir.file("config"), "TOVELA_TRACE=1"}),
            trace());
  ASSERT_TRUE(app.started());

  // The cassette plays, so the window goes straight to the notification area.
  ASSERT_TRUE(until([&] { return traced("window in the tray") && icon() != 0; }, 20s))
      << traceText();
  EXPECT_TRUE(mainWindows().empty());
  EXPECT_TRUE(traced("tray icon shown, tip: 一曲目の歌"));

  // Double click: the window is back and the icon gone.
  doubleClick(icon());
  ASSERT_TRUE(until([&] { return !mainWindows().empty(); }, 10s)) << "the window did not come back";
  EXPECT_TRUE(until([&] { return icon() == 0; }, 5s));

  // Minimised by the window system: the window and its taskbar entry go, the icon comes with
  // the song in play as its tip.
  std::this_thread::sleep_for(1s);  // a user looks at the window before minimising it
#ifdef TOVELA_HAVE_XCB
  ASSERT_TRUE(iconify(display, mainWindows().front()));
#endif
  ASSERT_TRUE(until([&] { return mainWindows().empty() && icon() != 0; }, 10s))
      << "not in the tray\n"
      << traceText();
  // The tip as the icon itself holds it (read back from the icon when it is shown).
  EXPECT_EQ(count("tray icon shown, tip: 一曲目の歌"), 2) << traceText();
  const unsigned long i = icon();
  run(display, "xdotool mousemove --window " + std::to_string(i) + " 10 10");

  // Right click: PmTray at the cursor, with the captions of a song in play.
  run(display, "xdotool click 3");
  ASSERT_TRUE(until([&] { return traced("tray menu:"); }, 5s)) << "the menu did not open";
  EXPECT_TRUE(until(
      [&] {
        for (unsigned long w : windows(display, "--class '^tovela$'"))
          if (sizeOf(display, w).height > 100) return true;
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
  run(display, "xdotool key Escape");

  // Double click: back again.
  ASSERT_NE(icon(), 0u);
  doubleClick(icon());
  ASSERT_TRUE(until([&] { return !mainWindows().empty(); }, 10s)) << "the window did not come back";
  EXPECT_TRUE(until([&] { return icon() == 0; }, 5s));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace tovela::fakes
