// SPDX-License-Identifier: MIT
#pragma once
// Message boxes and file dialogs, kept behind an interface so commands are testable.
#include <optional>
#include <string>
#include <vector>

namespace tovela {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

struct FileDialogRequest {
  std::string title;
  std::string filter;  // "説明(*.a;*.b)|*.a;*.b|...": descriptions and patterns in turn
  std::string initialDir;
  std::string fileName;
  bool multiSelect = false;
  bool confirmOverwrite = false;
};

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual Answer message(const std::string& text, const std::string& title, MsgIcon icon,
                         MsgButtons buttons) = 0;
  // Empty result: the user cancelled.
  virtual std::vector<std::string> openFiles(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> browseFolder(const std::string& title,
                                                  const std::string& initialDir) = 0;
};

}  // namespace tovela
