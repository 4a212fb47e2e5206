// The jukebox itself, started with a cassette of songs the test writes, plays them one after
// another at real-time pace and comes round to the first again; SIGTERM closes it the
// ordinary way, and the exit record lets the next start resume the song where it stopped.
// The program's diagnostic trace (TOVELA_TRACE) tells what it played and when.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "Fakes.h"
#include "model/Cassette.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/midi/Sequencer.h"

extern char** environ;

namespace tovela::fakes {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process; killed at the end of the case if it still runs.
class Child {
 public:
  // Descriptors opened without close-on-exec are inherited as they are.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& stderrFile = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     stderrFile.empty() ? "/dev/null" : stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  // The exit status, or -1 when the deadline passed first.
  int wait(std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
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

// A display of our own when Xvfb is installed; it picks a free number itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // only the write end goes to Xvfb
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                             "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                    env);
    ::close(fds[1]);
    std::string number;
    auto end = Clock::now() + 15s;
    while (xvfb_->started() && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        if (!xvfb_->running()) break;
        continue;
      }
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (xvfb_) {
      xvfb_->signal(SIGTERM);
      xvfb_->wait(5s);
    }
  }
  // Empty when there is none.
  const std::string& name() const { return display_; }

 private:
  std::unique_ptr<Child> xvfb_;
  std::string display_;
};

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A mono 16-bit tone.
void writeWav(const std::string& path, int ms) {
  const std::uint32_t rate = 22050, n = rate * static_cast<std::uint32_t>(ms) / 1000;
  std::string data;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(6000 * std::sin(i * 0.06));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream(path, std::ios::binary) << "RIFF" << u32(36 + 2 * n) << "WAVEfmt " << u32(16) << u16(1) << u16(1)
                                        << u32(rate) << u32(rate * 2) << u16(2) << u16(16) << "data" << u32(2 * n)
                                        << data;
}

// One track at 120 beats a minute: a chord held for the song's length (ms a multiple of 10).
void writeMidi(const std::string& path, int ms) {
  const int ticks = ms * 480 / 500;
  auto vlq = [](int v) {
    std::string out(1, char(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
  };
  std::string t = vlq(0) + std::string("\xFF\x51\x03\x07\xA1\x20", 6);
  for (char key : {60, 64, 67}) t += vlq(0) + std::string{char(0x90), key, 100};
  t += vlq(ticks) + std::string{char(0x80), 60, 0};
  for (char key : {64, 67}) t += vlq(0) + std::string{char(0x80), key, 0};
  t += vlq(0) + std::string("\xFF\x2F\x00", 3);
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::ofstream(path, std::ios::binary) << "MThd" << be32(6) << std::string("\0\0\0\1\x01\xE0", 6) << "MTrk"
                                        << be32(static_cast<std::uint32_t>(t.size())) << t;
}

// One line of the program's trace: "[tovela-trace SECONDS] TEXT".
struct TraceLine {
  double at = 0;
  std::string text;
};

std::vector<TraceLine> readTrace(const std::string& file) {
  std::vector<TraceLine> out;
  std::ifstream in(file);
  std::string line;
  const std::string head = "[tovela-trace ";
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) != 0) continue;
    auto close = line.find("] ");
    if (close == std::string::npos) continue;
    out.push_back({std::atof(line.c_str() + head.size()), line.substr(close + 2)});
  }
  return out;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

struct Playthrough : ::testing::Test {
  TempDir dir;
  std::unique_ptr<VirtualDisplay> display;

  std::string config() const { return dir.path() + "/config"; }
  std::string traceFile(int run) const { return dir.file("trace" + std::to_string(run) + ".txt"); }
  AppPaths paths() const { return AppPaths::under(binDir(), config() + "/tovela"); }
  IniFile ini() const { return IniFile::load(paths().iniFile); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    fs::makeDirs(config() + "/tovela");
    fs::makeDirs(dir.file("songs"));
    if (onPath("Xvfb")) {
      display = std::make_unique<VirtualDisplay>();
      ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    }
  }

  std::unique_ptr<Child> start(const std::vector<std::string>& args, int run) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (!startsWith(v, "XDG_CONFIG_HOME=") && !startsWith(v, "QT_QPA_PLATFORM=") &&
          !startsWith(v, "DISPLAY=") && !startsWith(v, "TOVELA_TRACE="))
        env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + config());
    env.push_back("TOVELA_TRACE=1");
    if (display) {
      env.push_back("DISPLAY=" + display->name());
      env.push_back("QT_QPA_PLATFORM=xcb");
    } else {
      env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    std::vector<std::string> argv{binDir() + "/tovela"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env, traceFile(run));
  }

  // Waits until the trace satisfies `done`; false when the deadline or the program ended first.
  bool waitFor(Child& app, int run, const std::function<bool(const std::vector<TraceLine>&)>& done,
               std::chrono::seconds deadline) {
    auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
      if (done(readTrace(traceFile(run)))) return true;
      if (!app.running()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string cassette(const std::vector<std::string>& songs, const std::vector<std::string>& titles) {
    std::vector<std::string> lines = songs;
    lines.insert(lines.end(), {"0", "0", "---"});
    lines.insert(lines.end(), titles.begin(), titles.end());
    lines.push_back("---");
    lines.push_back(std::to_string(songs.size() + 2));
    std::string file = dir.file("テープ.cas");
    fs::writeTextLines(file, lines);
    return file;
  }
};

// "playing N from P ms: PATH" lines, in order.
std::vector<std::pair<int, std::string>> playedSongs(const std::vector<TraceLine>& trace) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& l : trace) {
    if (!startsWith(l.text, "playing ")) continue;
    auto colon = l.text.find(": ");
    out.emplace_back(std::atoi(l.text.c_str() + 8), l.text.substr(colon + 2));
  }
  return out;
}

std::optional<double> timeOf(const std::vector<TraceLine>& trace, const std::string& text, int nth = 0) {
  for (const auto& l : trace)
    if (l.text == text && nth-- == 0) return l.at;
  return std::nullopt;
}

TEST_F(Playthrough, CassetteOfRealSongsPlaysThroughAndComesRoundToTheFirst) {
  const bool midi = !midi::findSoundFont().empty();
  struct S {
    std::string name;
    int ms;
  };
  std::vector<S> songs{{"一曲目.wav", 700}, {midi ? "二曲目.mid" : "二曲目.wav", 800}, {"three.wav", 600}};
  std::vector<std::string> files, titles;
  for (const auto& s : songs) {
    files.push_back(dir.file("songs/" + s.name));
    titles.push_back(PathPart(s.name, PathPartKind::Name));
    if (s.name.ends_with(".mid"))
      writeMidi(files.back(), s.ms);
    else
      writeWav(files.back(), s.ms);
  }
  const std::string cas = cassette(files, titles);

  auto app = start({cas}, 1);
  ASSERT_TRUE(app->started());
  // Round the cassette once and into the first song again.
  ASSERT_TRUE(waitFor(*app, 1, [](const auto& t) { return playedSongs(t).size() >= 4; }, 30s))
      << "the program ended or stalled before coming round again";
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait(15s), 0);

  auto trace = readTrace(traceFile(1));
  auto played = playedSongs(trace);
  ASSERT_GE(played.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(played[i].first, int(i % 3) + 1);
    EXPECT_EQ(played[i].second, files[i % 3]);
  }
  // Each song of the round sounded for its own length: real-time pace, not cut short, no
  // fast-forward through a missing output.
  for (std::size_t i = 0; i < 3; ++i) {
    auto first = timeOf(trace, "first audio buffer: " + files[i]);
    auto end = timeOf(trace, "end of stream: " + files[i]);
    ASSERT_TRUE(first && end) << files[i];
    const double heard = *end - *first, expected = songs[i].ms / 1000.0;
    EXPECT_GT(heard, expected * 0.9) << files[i];
    EXPECT_LT(heard, expected + 1.0) << files[i];
  }
  // Closing saved the exit record: the cassette comes back and plays on at the next start.
  IniFile rec = ini();
  EXPECT_TRUE(rec.readBool("CASSET", "Return", false));
  EXPECT_EQ(rec.readString("CASSET", "FileName", ""), cas);
  EXPECT_TRUE(rec.readBool("CASSET", "Play", false));
  auto saved = fs::readTextLines(cas);
  ASSERT_TRUE(saved);
  ASSERT_GE(saved->size(), 4u);
  EXPECT_EQ(std::vector<std::string>(saved->begin(), saved->begin() + 3), files);
  const int index = std::atoi((*saved)[3].c_str());
  EXPECT_GE(index, 0);
  EXPECT_LT(index, 3);
  EXPECT_TRUE(startsWith(trace.back().text, "process end"));
}

TEST_F(Playthrough, NextStartResumesTheSongWhereTheLastRunStopped) {
  std::vector<std::string> files{dir.file("songs/a.wav"), dir.file("songs/b.wav")};
  writeWav(files[0], 500);
  writeWav(files[1], 6000);
  const std::string cas = cassette(files, {"a", "b"});

  auto first = start({cas}, 1);
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(waitFor(*first, 1, [](const auto& t) { return playedSongs(t).size() >= 2; }, 20s));
  std::this_thread::sleep_for(1500ms);
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(15s), 0);
  auto stoppedAt = playedSongs(readTrace(traceFile(1)));
  ASSERT_EQ(stoppedAt.back().first, 2);

  // No names: the last cassette is restored and plays on from its place in the second song.
  auto second = start({}, 2);
  ASSERT_TRUE(second->started());
  ASSERT_TRUE(waitFor(*second, 2, [](const auto& t) { return !playedSongs(t).empty(); }, 20s));
  second->signal(SIGTERM);
  ASSERT_EQ(second->wait(15s), 0);
  auto trace = readTrace(traceFile(2));
  auto resumed = std::find_if(trace.begin(), trace.end(), [](const auto& l) { return startsWith(l.text, "playing "); });
  ASSERT_NE(resumed, trace.end());
  ASSERT_TRUE(startsWith(resumed->text, "playing 2 from ")) << resumed->text;
  const long from = std::atol(resumed->text.c_str() + std::strlen("playing 2 from "));
  // Stopped about 1.5 s into the song (the tick and the start add a little).
  EXPECT_GT(from, 1000);
  EXPECT_LT(from, 3500);
}

}  // namespace
}  // namespace tovela::fakes
