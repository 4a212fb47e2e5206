// SPDX-License-Identifier: MIT
#pragma once
// Scripted answers for the converter's message boxes and dialogs.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "converter/Prompter.h"

namespace hensuke::testing {

// One recorded message box, kept so tests can check its text, title and icon.
struct Shown {
  std::string text, title;
  MsgIcon icon;
};

// Stands in for the converter's dialogs. Each message is recorded in order, and each open or
// folder dialog records its filter or prompt and answers with the next scripted result.
class FakePrompter : public Prompter {
 public:
  std::vector<Shown> messages;
  // Answers are taken from the front; a queued nullopt answers as a cancelled dialog.
  std::deque<std::optional<std::string>> openResults, folderResults;
  std::vector<std::string> openFilters, folderPrompts;

  void message(const std::string& text, const std::string& title, MsgIcon icon) override {
    messages.push_back({text, title, icon});
  }
  std::optional<std::string> openFile(const std::string& filter) override {
    openFilters.push_back(filter);
    return pop(openResults);
  }
  std::optional<std::string> browseFolder(const std::string& prompt) override {
    folderPrompts.push_back(prompt);
    return pop(folderResults);
  }

 private:
  static std::optional<std::string> pop(std::deque<std::optional<std::string>>& q) {
    // Once the queue is empty, every further call answers nullopt.
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

}  // namespace hensuke::testing
