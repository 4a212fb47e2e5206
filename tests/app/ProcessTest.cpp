// The real program: the hand-off to a running copy, many copies started at once, and a
// process killed after an auto-save. Each case has its own deadlines; a copy still running
// at the end of a case is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "../cassette/JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "../playback/recomposer/RcpBuilder.h"

extern char** environ;

namespace tovela::fakes {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Proc {
 public:
  Proc(const std::vector<std::string>& args, const std::string& configHome,
       const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv{binDir() + "/tovela"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], nullptr, nullptr, a.data(), e.data()) != 0) pid_ = -1;
  }
  ~Proc() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && !done_; }
  void signal(int sig) { if (running()) ::kill(pid_, sig); }
  // The exit status, or -1 when the deadline passed.
  int wait(std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    while (running()) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(2ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

// Half a second of silence.
void writeWav(const std::string& path) {
  const std::uint32_t n = 8000;
  std::string d(n, '\0');
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string h = "RIFF" + u32(36 + n) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) +
                  u32(16000) + u16(2) + u16(16) + "data" + u32(n);
  std::ofstream(path, std::ios::binary) << h << d;
}

struct Program : ::testing::Test {
  TempDir dir;
  std::string config() const { return dir.path() + "/config"; }
  AppPaths paths() const { return AppPaths::under(binDir(), config() + "/tovela"); }
  IniFile ini() const { return IniFile::load(paths().iniFile); }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    fs::makeDirs(config() + "/tovela");
    fs::makeDirs(dir.file("m"));
  }
  std::string song(const std::string& name) {
    std::string p = dir.file("m/" + name);
    writeWav(p);
    return p;
  }
  std::string cassette(const std::string& name, const std::vector<std::string>& songs) {
    std::vector<std::string> lines = songs;
    lines.insert(lines.end(), {"0", "0", "---"});
    for (auto& s : songs) lines.push_back(PathPart(s, PathPartKind::Name));
    lines.push_back("---");
    lines.push_back(std::to_string(songs.size() + 2));
    fs::writeTextLines(dir.file(name), lines);
    return dir.file(name);
  }
  std::vector<std::string> songsOf(const std::string& cas) {
    auto lines = fs::readTextLines(cas);
    std::vector<std::string> out;
    if (lines)
      for (auto& l : *lines) {
        if (l.empty() || l[0] != '/') break;
        out.push_back(l);
      }
    return out;
  }
  void settings(const std::function<void(IniFile&)>& edit) { IniFile::update(paths().iniFile, edit); }
  // Time for a copy to take its lock and show its window.
  static void settle() { std::this_thread::sleep_for(1500ms); }
};

TEST_F(Program, LaterStartHandsItsCassetteToTheRunningCopy) {
  std::string a = cassette("テープ a.cas", {song("一.wav"), song("two.wav")});
  Proc first({}, config());
  ASSERT_TRUE(first.started());
  settle();
  ASSERT_TRUE(first.running());

  Proc second({a}, config());
  ASSERT_EQ(second.wait(5s), 0);
  auto handed = Clock::now();
  // The flag comes down when the running copy takes the batch from its tick.
  while (ini().readBool("SHELL", "ShellEx", false) && Clock::now() - handed < 2s)
    std::this_thread::sleep_for(1ms);
  auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - handed);
  // The hand-off must happen; how fast (goal 100 ms) is measured by bench/app, not asserted
  // here, where a loaded machine would make a timing test flaky.
  EXPECT_LT(taken.count(), 2000);
  RecordProperty("handoff_ms", static_cast<int>(taken.count()));

  first.signal(SIGTERM);
  ASSERT_EQ(first.wait(10s), 0);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), a);
  EXPECT_TRUE(ini().readBool("CASSET", "Return", false));
  EXPECT_EQ(ini().readString("SETUP", "History1", ""), a);
}

TEST_F(Program, TwentyStartsAtOnceLoseNoBatchAndNoName) {
  settings([](IniFile& i) { i.writeBool("SETUP", "AutoSave", true); });
  std::string a = cassette("a.cas", {song("first.wav")});
  Proc first({a}, config());
  settle();
  ASSERT_TRUE(first.running());

  std::vector<std::vector<std::string>> batches;
  for (int i = 0; i < 20; ++i)
    batches.push_back({song("b" + std::to_string(i) + "-1.wav"), song("b" + std::to_string(i) + "-2.wav")});
  std::vector<std::unique_ptr<Proc>> copies;
  for (auto& b : batches) copies.push_back(std::make_unique<Proc>(b, config()));
  for (auto& c : copies) EXPECT_EQ(c->wait(20s), 0);
  auto end = Clock::now() + 5s;
  while (ini().readBool("SHELL", "ShellEx", false) && Clock::now() < end) std::this_thread::sleep_for(5ms);

  first.signal(SIGTERM);
  ASSERT_EQ(first.wait(20s), 0);
  auto saved = songsOf(a);
  ASSERT_EQ(saved.size(), 41u);
  EXPECT_EQ(saved[0], dir.file("m/first.wav"));
  std::set<std::string> unique(saved.begin(), saved.end());
  EXPECT_EQ(unique.size(), 41u);
  // Each start's names stay together, in their order.
  for (auto& b : batches) {
    auto at = std::find(saved.begin(), saved.end(), b[0]);
    ASSERT_NE(at, saved.end());
    ASSERT_NE(at + 1, saved.end());
    EXPECT_EQ(*(at + 1), b[1]);
  }
}

TEST_F(Program, KilledAfterAnAutoSaveOffersTheRecoveryCopyNextTime) {
  std::string a = cassette("a.cas", {song("x.wav"), song("y.wav")});
  settings([](IniFile& i) {
    i.writeBool("SETUP", "TimeAutoSave", true);
    i.writeInt("SETUP", "Interval", 1);
  });
  {
    // An orderly run leaves the exit record that the next start restores from.
    Proc run({a}, config());
    settle();
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(10s), 0);
  }
  ASSERT_EQ(ini().readString("CASSET", "FileName", ""), a);
  // An auto-save within a second instead of the setting's minute.
  Proc run({}, config(), {"TOVELA_AUTOSAVE_MS=500"});
  auto end = Clock::now() + 20s;
  while (!ini().readBool("CASSET", "AutoSaveTimer", false) && Clock::now() < end && run.running())
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(ini().readBool("CASSET", "AutoSaveTimer", false));
  ASSERT_TRUE(fs::exists(paths().bakFile));
  run.signal(SIGKILL);
  run.wait(5s);
  // The cassette file changes after the copy was taken, so the two are told apart.
  cassette("a.cas", {dir.file("m/x.wav")});

  for (Answer answer : {Answer::No, Answer::Yes}) {
    FakePrompts prompts;
    prompts.answers = {answer};
    FakeMediaPlayer player;
    FakeShell shell;
    FakeClock clock;
    FakeRandom random;
    Jukebox next(paths(), Platform{prompts, player, shell, clock, random});
    next.files().Startup({}, false);
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages[0].title, "TOVELA ﾊﾞｯｸｱｯﾌﾟ");
    EXPECT_EQ(next.cassette.fileName(), a);
    EXPECT_EQ(next.cassette.count(), answer == Answer::Yes ? 2 : 1);
  }
}

// The program's own wiring reads a Recomposer song's title through the converter, as the
// core's tests do: a song handed over at start carries its converted title into the
// cassette the program keeps at exit.
TEST_F(Program, AHandedOverRecomposerSongGetsItsConvertedTitle) {
  tovela::testing::RcpBuilder b(recomposer::Layout::V2);
  b.title = *text::toCp932("レコンポーザの曲");
  b.track(0).events = {b.note(60, 48, 40)};
  const std::string rcp = dir.file("m/tune.rcp");
  ASSERT_TRUE(fs::writeFileAtomic(rcp, b.build()));
  Proc run({rcp}, config());
  settle();
  ASSERT_TRUE(run.running());
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(10s), 0);
  const auto kept = fs::readTextLines(paths().handoffFile);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 7u);
  EXPECT_EQ((*kept)[0], rcp);
  EXPECT_EQ((*kept)[4], "レコンポーザの曲");
}

}  // namespace
}  // namespace tovela::fakes
