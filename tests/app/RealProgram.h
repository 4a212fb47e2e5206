#pragma once
// The real jukebox and other programs as child processes for the tests that end a run from
// outside: each start has its own environment, every wait a deadline, and a child still
// running when its object goes is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"

extern char** environ;

namespace tovela::fakes {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The current environment with some variables replaced or removed (an empty value removes).
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (!changes.count(name)) env.push_back(var);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// The full path of a program on PATH, or empty.
inline std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class Child {
 public:
  // Starts argv[0] (a full path) with the environment; `captureOutput` keeps its stdout;
  // its stdin is a pipe that stays open until closeInput() or the end of this object.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        bool captureOutput = false) {
    std::vector<std::string> a = argv, e = env;
    std::vector<char*> av, ev;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    if (captureOutput && ::pipe2(out, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      out_ = out[0];
    }
    int in[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      in_ = in[1];
    }
    // Its own process group, so a signal meant for it reaches nothing else.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&pid_, av[0], &actions, &attr, av.data(), ev.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0) ::close(out[1]);
    if (in[0] >= 0) ::close(in[0]);
  }
  ~Child() {
    closeInput();
    if (running() && (!endsWithInput || wait(5s) < 0)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child ends by itself once its input closes (otherwise it is killed at the end).
  bool endsWithInput = false;
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && !done_; }
  pid_t pid() const { return pid_; }
  void signal(int sig) {
    if (running()) ::kill(pid_, sig);
  }
  // The exit status (128 + signal when killed), or -1 when the deadline passed.
  int wait(std::chrono::milliseconds deadline) {
    const auto end = SteadyClock::now() + deadline;
    while (running()) {
      drain();
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (SteadyClock::now() > end) return -1;
      std::this_thread::sleep_for(5ms);
    }
    drain();
    return status_;
  }
  // Reads one line of the output, waiting at most the deadline.
  bool readLine(std::string& line, std::chrono::milliseconds deadline) {
    const auto end = SteadyClock::now() + deadline;
    for (;;) {
      if (auto nl = output_.find('\n'); nl != std::string::npos) {
        line = output_.substr(0, nl);
        output_.erase(0, nl + 1);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (left.count() <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }
  const std::string& output() const { return output_; }

 private:
  void drain() {
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool done_ = false;
  int status_ = -1;
  std::string output_;
};

// Seconds of silence as a WAVE file (8 kHz, 16-bit mono).
inline void WriteSilentWav(const std::string& path, int seconds) {
  const std::uint32_t n = 16000u * static_cast<std::uint32_t>(seconds);
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream f(path, std::ios::binary);
  f << "RIFF" << u32(36 + n) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(8000) << u32(16000)
    << u16(2) << u16(16) << "data" << u32(n);
  f << std::string(n, '\0');
}

// Polls a condition until it holds or the deadline passes.
template <class F>
bool WaitFor(F&& condition, std::chrono::milliseconds deadline,
             const std::function<void()>& between = {}) {
  const auto end = SteadyClock::now() + deadline;
  while (!condition()) {
    if (SteadyClock::now() > end) return false;
    if (between) between();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace tovela::fakes
