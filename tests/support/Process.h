// SPDX-License-Identifier: MIT
#pragma once
// Programs the tests start as child processes: each with an environment of its own, its
// output kept, dropped or written to a file, every wait under a deadline, and killed when its
// object goes while it still runs.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tovela::fakes {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The current environment with some variables replaced or removed (an empty value removes).
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

// The full path of a program on PATH, or empty.
std::string OnPath(const std::string& program);

// Where a child's standard output or standard error goes. Both captured: one stream, in the
// order written.
struct Sink {
  enum class Kind { Inherit, Discard, Capture, File };
  Kind kind = Kind::Inherit;
  std::string path;  // for File: made or emptied at the start

  static Sink Inherited() { return {}; }
  static Sink Discarded() { return {Kind::Discard, {}}; }
  static Sink Captured() { return {Kind::Capture, {}}; }
  static Sink ToFile(const std::string& path) { return {Kind::File, path}; }
};

class Child {
 public:
  // Starts argv[0] (a full path, or a name looked up on PATH) with the environment `env`, in
  // a process group of its own so that a signal meant for it reaches nothing else. Its
  // standard input is a pipe that stays open until closeInput() or the end of this object.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const Sink& out = {}, const Sink& err = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child ends by itself once its input closes: the end of this object waits for that
  // (5 s at most) instead of killing it.
  bool endsWithInput = false;
  void closeInput();

  bool started() const { return pid_ > 0; }
  // Whether it still runs (an ended child is reaped here).
  bool running();
  pid_t pid() const { return pid_; }
  void signal(int sig);
  // The exit status (128 + the signal when a signal ended it), or -1 when the deadline
  // passed first.
  int wait(std::chrono::milliseconds deadline);
  // One line of the captured output, waiting at most the deadline for it.
  bool readLine(std::string& line, std::chrono::milliseconds deadline);
  // All captured output so far.
  const std::string& output();

 private:
  void drain();
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool done_ = false;
  int status_ = -1;
  std::string output_;
};

// Waits until the file at `path` (a child's trace, say) holds `text` at or after byte `from`,
// at most `deadline`; false at once when `child` (if given) has ended without writing it.
bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds deadline, Child* child = nullptr, std::size_t from = 0);

}  // namespace tovela::fakes
