// SPDX-License-Identifier: MIT
#include "Display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "Wait.h"

namespace tovela::fakes {

// Starts Xvfb with -displayfd so the server chooses a free display number and writes it as text to
// the pipe's write end; if the pipe, the spawn or the read fails, name_ stays empty.
VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD,
          FD_CLOEXEC);  // only the write end goes to Xvfb, which names its display there
  // The parent closes its own copy of the write end right after the spawn, so Xvfb holds the only
  // one and an exiting server gives end of file instead of a silent pipe.
  xvfb_ =
      std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                       "-screen", "0", screen, "-nolisten", "tcp"},
                              EnvironmentWith({}), Sink::Discarded(), Sink::Discarded());
  ::close(fds[1]);
  std::string number;
  const auto end = SteadyClock::now() + 15s;
  // Reads one character at a time for up to 15 s, polling in 100 ms steps; a quiet poll ends the
  // loop only once Xvfb has exited. A newline, end of file or a read error stops it, so "1\n"
  // gives ":1".
  while (xvfb_->started() && SteadyClock::now() < end) {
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

// SIGTERM, then up to 5 s for Xvfb to exit; Child's own destructor then kills and reaps a server
// still running.
VirtualDisplay::~VirtualDisplay() {
  if (xvfb_) {
    xvfb_->signal(SIGTERM);
    xvfb_->wait(5s);
  }
}

// trayer runs with DISPLAY pointed at the given display and ends with this object, through Child's
// destructor.
NotificationArea::NotificationArea(const std::string& display)
    : display_(display),
      trayer_({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
               "100", "--height", "24", "--SetDockType", "true"},
              EnvironmentWith({{"DISPLAY", display}}), Sink::Discarded(), Sink::Discarded()) {}

// WaitUntil reruns the xdotool search until a visible window named exactly "panel" shows up or the
// deadline passes.
bool NotificationArea::shown(std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return !VisibleWindows(display_, "--name '^panel$'").empty(); }, deadline);
}

std::string RunOnDisplay(const std::string& display, const std::string& command) {
  // popen hands the line to the shell; timeout caps the command at 10 s and stderr is dropped. The
  // output is read in 512-byte pieces, and is empty when popen fails.
  const std::string line = "DISPLAY=" + display + " timeout 10 " + command + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

std::vector<unsigned long> VisibleWindows(const std::string& display, const std::string& search) {
  std::vector<unsigned long> out;
  // xdotool prints one decimal window id per line; extraction stops at the first non-number, so no
  // match or a failed command gives an empty list.
  std::stringstream ids(RunOnDisplay(display, "xdotool search --onlyvisible " + search));
  unsigned long id;
  while (ids >> id) out.push_back(id);
  return out;
}

WindowSize SizeOf(const std::string& display, unsigned long window) {
  const std::string g =
      RunOnDisplay(display, "xdotool getwindowgeometry " + std::to_string(window));
  WindowSize s;
  // Skips the 10 characters of "Geometry: ", so "Geometry: 640x480" gives 640 and 480; without
  // that line both stay 0.
  if (auto at = g.find("Geometry: "); at != std::string::npos)
    std::sscanf(g.c_str() + at + 10, "%dx%d", &s.width, &s.height);
  return s;
}

}  // namespace tovela::fakes
