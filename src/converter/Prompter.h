// SPDX-License-Identifier: MIT
#pragma once
// The converter's message boxes and dialogs, behind an interface so the conversion runs
// without a display in tests.
#include <optional>
#include <string>

namespace hensuke {

enum class MsgIcon { None, Error };

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A message box with one OK button; returns once the user has closed it.
  virtual void message(const std::string& text, const std::string& title, MsgIcon icon) = 0;
  // filter as "説明(*.x)|*.x"; nullopt when cancelled.
  virtual std::optional<std::string> openFile(const std::string& filter) = 0;
  virtual std::optional<std::string> browseFolder(const std::string& prompt) = 0;
};

}  // namespace hensuke
