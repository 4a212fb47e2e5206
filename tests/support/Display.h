// SPDX-License-Identifier: MIT
#pragma once
// An X display of the test's own (Xvfb), a notification area on it (trayer), and the
// xdotool look at its windows that a user's eyes stand in for.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace tovela::fakes {

// Xvfb on a display number it picks itself; name() is empty when it did not start (or is
// not installed). Ended at the end of the object.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "800x600x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<Child> xvfb_;
  std::string name_;
};

// trayer as the notification area along the bottom right of a display.
class NotificationArea {
 public:
  explicit NotificationArea(const std::string& display);
  // Whether its panel is on the screen within the deadline.
  bool shown(std::chrono::milliseconds deadline);

 private:
  std::string display_;
  Child trayer_;
};

// Runs a short shell command with DISPLAY set (10 s at the most); its standard output, or
// empty on failure.
std::string RunOnDisplay(const std::string& display, const std::string& command);

// The visible windows that `xdotool search --onlyvisible <search>` finds.
std::vector<unsigned long> VisibleWindows(const std::string& display, const std::string& search);

struct WindowSize {
  int width = 0, height = 0;
};
WindowSize SizeOf(const std::string& display, unsigned long window);

}  // namespace tovela::fakes
