// SPDX-License-Identifier: MIT
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

// The process's own environment, the base that EnvironmentWith copies.
extern char** environ;

namespace tovela::fakes {

// Copies the current environment, dropping each variable named in changes, then appends the
// changes that have a value; an empty value therefore removes a variable, and {} copies
// everything.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (!changes.count(var.substr(0, var.find('=')))) env.push_back(var);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// Tries each PATH folder in order, "/usr/bin:/bin" when PATH is unset, and skips empty entries, so
// "/a::/b" checks /a then /b; it gives empty when no executable is found.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

namespace {

// Points descriptor `fd` of the child at the sink; a captured one at `capture`'s write end.
void Route(posix_spawn_file_actions_t& actions, int fd, const Sink& sink, int captureEnd) {
  // Inherit leaves the descriptor as the parent has it; Capture without a pipe (captureEnd -1)
  // also falls back to inheriting.
  switch (sink.kind) {
    case Sink::Kind::Inherit:
      break;
    case Sink::Kind::Discard:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
      break;
    case Sink::Kind::Capture:
      if (captureEnd >= 0) posix_spawn_file_actions_adddup2(&actions, captureEnd, fd);
      break;
    case Sink::Kind::File:
      posix_spawn_file_actions_addopen(&actions, fd, sink.path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
  }
}

}  // namespace

// The copies give the mutable char* that argv and envp need. Stdout and stderr sent to Capture
// share one pipe and interleave in output_. The pipes are O_CLOEXEC so the parent's ends don't
// reach the child, while dup2 hands it clear copies.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const Sink& out, const Sink& err) {
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> av, ev;
  for (auto& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (auto& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int capture[2] = {-1, -1};
  if ((out.kind == Sink::Kind::Capture || err.kind == Sink::Kind::Capture) &&
      ::pipe2(capture, O_CLOEXEC) == 0)
    out_ = capture[0];
  Route(actions, STDOUT_FILENO, out, capture[1]);
  Route(actions, STDERR_FILENO, err, capture[1]);
  int in[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    in_ = in[1];
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets a process group of its own rather than the test's.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  if (!a.empty() && posix_spawnp(&pid_, av[0], &actions, &attr, av.data(), ev.data()) != 0)
    pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's pipe ends so reads see end of file once the child is gone.
  if (capture[1] >= 0) ::close(capture[1]);
  if (in[0] >= 0) ::close(in[0]);
}

// Closing input first lets a child marked endsWithInput see end of file and exit within 5 s; any
// other child, or one that overruns, is killed and reaped.
Child::~Child() {
  closeInput();
  if (running() && (!endsWithInput || wait(5s) < 0)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

void Child::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Reaps without blocking and caches the result in done_, so later calls skip waitpid; a signal
// death is stored as 128 plus the signal, e.g. SIGTERM gives 143.
bool Child::running() {
  if (pid_ <= 0 || done_) return false;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    done_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  return !done_;
}

void Child::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

// Drains output every 5 ms so a child blocked on a full pipe can carry on; -1 means the deadline
// passed while it ran.
int Child::wait(std::chrono::milliseconds deadline) {
  const auto end = SteadyClock::now() + deadline;
  while (running()) {
    drain();
    if (SteadyClock::now() > end) return -1;
    std::this_thread::sleep_for(5ms);
  }
  drain();
  return status_;
}

// Buffered lines are served first. A partial line stays in output_ when the deadline, end of file
// or a missing capture pipe makes it return false.
bool Child::readLine(std::string& line, std::chrono::milliseconds deadline) {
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

// Everything captured so far that readLine has not consumed.
const std::string& Child::output() {
  drain();
  return output_;
}

// Reads only while poll reports data at once, so it never blocks.
void Child::drain() {
  if (out_ < 0) return;
  pollfd p{out_, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0) {
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<std::size_t>(n));
  }
}

// Rereads the whole file every 10 ms; only text starting at or after `from` counts. It gives false
// once the child has ended without the text, or at the deadline.
bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds deadline, Child* child, std::size_t from) {
  const auto end = SteadyClock::now() + deadline;
  for (;;) {
    // Read before the child's end is checked: what it wrote before it ended still counts.
    const bool ended = child && !child->running();
    std::ifstream in(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.size() > from && content.find(text, from) != std::string::npos) return true;
    if (ended || SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace tovela::fakes
