// The mirusuke program itself: it runs alone, never hangs on a bad settings file, ends cleanly
// on SIGTERM keeping its position, runs once, and ends with the jukebox's link. Each case
// has its own deadlines; a copy still running at the end of a case is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "playback/link/DisplayLink.h"

extern char** environ;

namespace mirusuke {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tovela::IniFile;
namespace fs = tovela::fs;

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A child process with an environment of its own; killed if still running when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      bool replaced = false;
      for (const auto& x : extraEnv) replaced |= startsWith(v, x.substr(0, x.find('=') + 1));
      if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> a = argv;
    std::vector<char*> ap, ep;
    for (auto& s : a) ap.push_back(s.data());
    ap.push_back(nullptr);
    for (auto& s : env) ep.push_back(s.data());
    ep.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
  // The exit status, or -1 when the deadline passed first.
  int wait(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (running()) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(5ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

class MirusukeProgram : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  std::string config = dir.file("config");
  std::string data = config + "/tovela";
  std::string ini = data + "/Tovela.ini";
  std::string own = data + "/Mirusuke.ini";

  void SetUp() override { ASSERT_TRUE(fs::exists(bin("mirusuke"))) << bin("mirusuke"); }
  static std::string bin(const std::string& name) { return tovela::fakes::binDir() + "/" + name; }
  std::unique_ptr<Child> start(std::vector<std::string> env = {}) {
    env.push_back("XDG_CONFIG_HOME=" + config);
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return startsWith(e, "QT_QPA_PLATFORM="); }))
      env.push_back("QT_QPA_PLATFORM=offscreen");
    return std::make_unique<Child>(std::vector<std::string>{bin("mirusuke")}, env);
  }
  void writeLink(const std::string& keys) {
    fs::makeDirs(data);
    ASSERT_TRUE(fs::writeFileAtomic(
        ini, *tovela::text::toCp932("[SETUP]\r\nMirusuke=1\r\n[MIRUSUKE]\r\n" + keys)));
  }
  // Time for the program to start and read its files.
  static void settle() { std::this_thread::sleep_for(1200ms); }
};

TEST_F(MirusukeProgram, RunsAloneAndEndsOnSigtermKeepingItsPosition) {
  // No data folder at all: the jukebox has never run.
  auto app = start();
  ASSERT_TRUE(app->started());
  settle();
  ASSERT_TRUE(app->running());
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(10s), 0);
  IniFile mine = IniFile::load(own);
  EXPECT_TRUE(mine.has("WINDOW", "Left"));
  EXPECT_TRUE(mine.has("WINDOW", "Top"));
  EXPECT_FALSE(fs::exists(ini));  // the jukebox's file is not made by the display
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
    settle();
    ASSERT_TRUE(app->running()) << c.what;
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
  settle();
  ASSERT_TRUE(first->running());
  auto second = start();
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(10s), 0);
}

TEST_F(MirusukeProgram, EndsWhenTheJukeboxEndsTheLink) {
  writeLink("Visible=1\r\nPlay=1\r\nPlaySong=歌\r\nPlayingIndex=1\r\nCount=1\r\n");
  auto app = start();
  settle();
  ASSERT_TRUE(app->running());
  // The jukebox's exit: Visible "0", every other key kept.
  ASSERT_TRUE(IniFile::update(ini, [](IniFile& f) { f.writeBool("MIRUSUKE", "Visible", false); }));
  EXPECT_EQ(app->wait(10s), 0);
  EXPECT_TRUE(IniFile::load(own).has("WINDOW", "Left"));
}

// ---------------------------------------------------------------------------------------
// The jukebox and the display together.

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// An X display of our own; empty name when Xvfb could not start.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the write end goes to Xvfb, which prints its number
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x640x24", "-nolisten", "tcp"},
        std::vector<std::string>{});
    ::close(fds[1]);
    std::string number;
    const auto end = Clock::now() + 15s;
    while (xvfb_->started() && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        if (!xvfb_->running()) break;
        continue;
      }
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (xvfb_) {
      xvfb_->signal(SIGTERM);
      xvfb_->wait(5s);
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<Child> xvfb_;
  std::string name_;
};

// Output of a command run on the display, or empty.
std::string run(const std::string& display, const std::string& command) {
  std::string out;
  FILE* p = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Three seconds of a quiet tone.
void writeWav(const std::string& path, int ms) {
  const std::uint32_t rate = 22050, n = rate * static_cast<std::uint32_t>(ms) / 1000;
  std::string data;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(3000 * std::sin(i * 0.05));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + 2 * n) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(rate)
      << u32(rate * 2) << u16(2) << u16(16) << "data" << u32(2 * n) << data;
}

// Needs the jukebox's tick to run the display link (SETUP/Mirusuke=1): enable it once the
// link is wired into the jukebox.
TEST_F(MirusukeProgram, DISABLED_StopAfterOnePressedOnTheDisplayStopsTheJukeboxAfterTheSong) {
  ASSERT_TRUE(fs::exists(bin("tovela")));
  std::unique_ptr<VirtualDisplay> display;
  if (onPath("Xvfb")) {
    display = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
  }
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config};
  if (display) {
    env.push_back("DISPLAY=" + display->name());
    env.push_back("QT_QPA_PLATFORM=xcb");
  } else {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  }

  fs::makeDirs(dir.file("songs"));
  std::vector<std::string> songs;
  for (const char* name : {"一曲目.wav", "二曲目.wav", "三曲目.wav"}) {
    songs.push_back(dir.file(std::string("songs/") + name));
    writeWav(songs.back(), 3000);
  }
  std::vector<std::string> lines = songs;
  lines.insert(lines.end(), {"0", "0", "---", "一曲目", "二曲目", "三曲目", "---", "5"});
  const std::string cas = dir.file("テープ.cas");
  ASSERT_TRUE(fs::writeTextLines(cas, lines));
  fs::makeDirs(data);
  ASSERT_TRUE(IniFile::update(ini, [](IniFile& f) { f.writeBool("SETUP", "Mirusuke", true); }));

  Child jukebox({bin("tovela"), cas}, env);
  auto link = [&] {
    return tovela::link::ReadDisplayLink(ini).value_or(tovela::link::DisplaySnapshot{});
  };
  auto waitFor = [&](const std::function<bool(const tovela::link::DisplaySnapshot&)>& done,
                     std::chrono::seconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end && jukebox.running()) {
      if (done(link())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  ASSERT_TRUE(waitFor([](const auto& s) { return s.play && s.playingIndex == 1; }, 20s))
      << "the jukebox did not publish the first song";
  EXPECT_EQ(link().casFile, cas);
  EXPECT_EQ(link().count, 3);
  EXPECT_EQ(link().playSong, "一曲目");

  // The jukebox may have started the display itself; a second one then leaves at once.
  Child display2({bin("mirusuke")}, env);
  std::this_thread::sleep_for(1500ms);
  bool clicked = false;
  if (display && onPath("xdotool")) {
    std::string id = run(display->name(), "xdotool search --onlyvisible --name ミル助 | head -1");
    std::string geo = run(display->name(), "xdotool getwindowgeometry --shell " + id);
    int w = 0, h = 0;
    if (auto at = geo.find("WIDTH="); at != std::string::npos) w = std::atoi(geo.c_str() + at + 6);
    if (auto at = geo.find("HEIGHT="); at != std::string::npos) h = std::atoi(geo.c_str() + at + 7);
    if (!id.empty() && w > 0 && h > 0) {
      // The buttons share the bottom row; １曲停止 is the right one.
      const int x = w - 12 - (w - 24 - 12) / 6, y = h - 12 - 12;
      run(display->name(), "xdotool mousemove --window " + id.substr(0, id.find('\n')) + " " +
                               std::to_string(x) + " " + std::to_string(y) + " click 1");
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
