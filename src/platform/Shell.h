// SPDX-License-Identifier: MIT
#pragma once
// What the desktop does for us: open folders and files, start programs.
#include <string>
#include <vector>

namespace tovela {

enum class ShellResult { Ok, NotFound, Refused };

class Shell {
 public:
  virtual ~Shell() = default;
  virtual ShellResult openFolder(const std::string& path) = 0;
  virtual ShellResult openFile(const std::string& path) = 0;
  // Starts a program with an argument list (no shell, no quoting), detached.
  virtual bool startProgram(const std::string& program, const std::vector<std::string>& args) = 0;
};

}  // namespace tovela
