// The converter run as a program, each run under a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CassetteFiles.h"
#include "Fakes.h"

namespace hensuke {
namespace {

using namespace std::chrono_literals;
using testing::cassetteLines;
using testing::cp932;
using testing::joinWith;
using testing::readBytes;

// A child process with its stdout captured; killed if still running when dropped.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (running()) kill(pid_, SIGKILL);
    if (pid_ > 0 && !done_) waitpid(pid_, nullptr, 0);
    if (out_ >= 0) close(out_);
  }
  bool running() {
    if (pid_ <= 0 || done_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !done_;
  }
  // Waits for the end; false when the deadline passed first.
  bool wait(std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (running()) {
      drain(20);
      if (std::chrono::steady_clock::now() > end) return false;
    }
    drain(0);
    return true;
  }
  int exitCode() const { return exit_; }
  const std::string& output() const { return text_; }

 private:
  void drain(int ms) {
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text_.append(buf, static_cast<std::size_t>(n));
      ms = 0;
    }
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  int exit_ = -1;
  std::string text_;
};

class HensukeProgram : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  std::string cassette(const std::string& name, const std::vector<std::string>& paths) {
    return dir.write(name, cp932(joinWith(cassetteLines(paths, paths), "\r\n")));
  }
  std::string converted(const std::vector<std::string>& paths,
                        const std::vector<std::string>& titles) {
    return cp932(joinWith(cassetteLines(paths, titles), "\r\n"));
  }
};

TEST_F(HensukeProgram, CommandLineReportsEachFailureAndNoDone) {
  const std::string R = dir.path();
  const std::string missing = R + "/表/gone.cas";
  const std::string cas = cassette("表/mix.cas", {R + "/表/a.mid", R + "/b.mid"});
  Child run(HENSUKE_HARNESS, {missing, cas});
  ASSERT_TRUE(run.wait(30s)) << run.output();
  EXPECT_EQ(run.output(),
            "BOX\tHensukeエラー\t変換元カセットファイルを開けません。ファイルが移動しているか、削除"
            "された可能性があります。\\n" +
                missing + "\terror\n");
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(readBytes(cas), converted({"a.mid", "../b.mid"}, {R + "/表/a.mid", R + "/b.mid"}));
}

// What the jukebox starts: one argument. A FIFO or a link to /dev/zero gives the read-failure
// message at once; a cassette that cannot be written gives the file error, and neither run
// ends with "変換完了".
TEST_F(HensukeProgram, OneArgumentFailuresNeverSayDone) {
  const std::string R = dir.path();
  const std::string fifo = R + "/fifo.cas", zero = R + "/zero.cas";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& bad : {fifo, zero}) {
    Child run(HENSUKE_HARNESS, {bad});
    ASSERT_TRUE(run.wait(10s)) << bad << " " << run.output();
    EXPECT_EQ(run.output(),
              "BOX\tHensukeエラー\t変換元カセットファイルを開けません。ファイルが移動しているか、"
              "削除された可能性があります。\\n" +
                  bad + "\terror\n");
    EXPECT_EQ(run.exitCode(), 1);
  }
  const std::string cas = cassette("ro.cas", {R + "/a.mid"});
  const std::string before = readBytes(cas);
  chmod(cas.c_str(), 0444);
  Child run(HENSUKE_HARNESS, {cas});
  ASSERT_TRUE(run.wait(30s)) << run.output();
  EXPECT_EQ(run.output(), "BOX\tHensukeエラー\tファイル " + cas + " を作成できません\terror\n");
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(readBytes(cas), before);
}

TEST_F(HensukeProgram, ArgumentsAreCassettesNeverOptions) {
  const std::string R = dir.path();
  // A file named like a Qt option is converted, not obeyed.
  const std::string cas = cassette("-reverse", {R + "/a.mid"});
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(R);
  Child run(HENSUKE_HARNESS, {"-reverse"});
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(run.wait(30s)) << run.output();
  EXPECT_EQ(run.output(), "BOX\tヘン助\t変換完了\tnone\n");
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(readBytes(cas), converted({"a.mid"}, {R + "/a.mid"}));
}

// The shipped program: both cassettes are written before "変換完了", which then waits for
// the user (the jukebox relies on that order).
TEST_F(HensukeProgram, ShippedProgramConvertsBeforeItsFinalMessage) {
  const std::string R = dir.path();
  const std::string one = cassette("a b/one.cas", {R + "/music/1.mid"});
  const std::string two = cassette("two.cas", {R + "/music/2.mid"});
  Child run(HENSUKE_BIN, {one, two});
  const std::string wantOne = converted({"../music/1.mid"}, {R + "/music/1.mid"});
  const std::string wantTwo = converted({"music/2.mid"}, {R + "/music/2.mid"});
  auto end = std::chrono::steady_clock::now() + 30s;
  while ((readBytes(one) != wantOne || readBytes(two) != wantTwo) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readBytes(one), wantOne);
  EXPECT_EQ(readBytes(two), wantTwo);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(run.running()) << "ended without waiting on 変換完了";
}

}  // namespace
}  // namespace hensuke
