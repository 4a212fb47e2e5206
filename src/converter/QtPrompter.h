// SPDX-License-Identifier: MIT
#pragma once
// Message boxes and dialogs on screen.
#include <QPointer>
#include <QWidget>

#include "converter/Prompter.h"

namespace hensuke {

class QtPrompter : public Prompter {
 public:
  void setOwner(QWidget* owner) { owner_ = owner; }
  void message(const std::string& text, const std::string& title, MsgIcon icon) override;
  std::optional<std::string> openFile(const std::string& filter) override;
  std::optional<std::string> browseFolder(const std::string& prompt) override;

 private:
  QPointer<QWidget> owner_;
};

// Filters written "説明(*.a)|*.a|..." (description and patterns in turn), in Qt's "説明 (*.a);;..."
// form.
QString qtFilter(const std::string& filter);

}  // namespace hensuke
