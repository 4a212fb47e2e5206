// SPDX-License-Identifier: MIT
#pragma once
// The Qt forms of the platform interfaces: message boxes and file dialogs, the desktop shell.
#include <QPointer>
#include <QWidget>

#include "platform/MediaPlayer.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"

namespace tovela {

class QtPrompts final : public Prompts {
 public:
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer message(const std::string& text, const std::string& title, MsgIcon icon,
                 MsgButtons buttons) override;
  std::vector<std::string> openFiles(const FileDialogRequest& request) override;
  std::optional<std::string> saveFile(const FileDialogRequest& request) override;
  std::optional<std::string> browseFolder(const std::string& title,
                                          const std::string& initialDir) override;

 private:
  QPointer<QWidget> parent_;
};

inline constexpr const char* kNoLauncherMessage =
    "ファイルを開くプログラム xdg-open が見つからないため開けません。\n"
    "xdg-utils パッケージをインストールしてください。";

// Opens files and folders through the desktop's launcher. Where there is none (no xdg-open on
// PATH, and the desktop offers nothing else) it says so through the prompts it is given.
class QtShell final : public Shell {
 public:
  explicit QtShell(Prompts& prompts) : prompts_(prompts) {}
  ShellResult openFolder(const std::string& path) override;
  ShellResult openFile(const std::string& path) override;
  bool startProgram(const std::string& program, const std::vector<std::string>& args) override;

 private:
  ShellResult open(const std::string& path);
  Prompts& prompts_;
};

// Filters written "説明(*.a;*.b)|*.a;*.b|..." (descriptions and patterns in turn), in Qt's form.
QString QtFilter(const std::string& filter);

// Stands in when the program is built without the media engine: nothing opens.
class NullMediaPlayer final : public MediaPlayer {
 public:
  bool open(const std::string& file, SourceKind) override {
    file_ = file;
    return false;
  }
  void setStartPosition(std::int64_t) override {}
  bool play() override { return false; }
  bool pause() override { return false; }
  bool stop() override { return true; }
  void close() override {}
  bool position(std::int64_t&) override { return false; }
  bool length(std::int64_t&) override { return false; }
  PlayerMode mode() const override {
    return file_.empty() ? PlayerMode::NotOpen : PlayerMode::Failed;
  }
  PlayerError lastError() const override {
    return file_.empty() ? PlayerError::None : PlayerError::CannotOpen;
  }
  std::string lastErrorText() const override { return "no media engine"; }
  std::string fileName() const override { return file_; }

 private:
  std::string file_;
};

}  // namespace tovela
