// SPDX-License-Identifier: MIT
#include "app/SessionEnd.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "app/MainForm.h"
#include "platform/EndSignals.h"
#include "platform/Log.h"

namespace tovela {

namespace {

// Commands hold their questions in nested event loops; the close waits until they have
// returned, at most this many tries of 50 ms.
constexpr int kMaxWaits = 100;

}  // namespace

Answer EndingPrompts::Unanswered(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
      return Answer::Cancel;
    case MsgButtons::YesNo:
      return Answer::No;
    case MsgButtons::Ok:
      break;
  }
  return Answer::Ok;
}

Answer EndingPrompts::message(const std::string& text, const std::string& title, MsgIcon icon,
                              MsgButtons buttons) {
  if (ending) {
    log::info(log::Category::Files, "unattended end: unanswered \"" + title + "\": " + text);
    return Unanswered(buttons);
  }
  return inner_.message(text, title, icon, buttons);
}

std::vector<std::string> EndingPrompts::openFiles(const FileDialogRequest& request) {
  if (ending) return {};
  return inner_.openFiles(request);
}

std::optional<std::string> EndingPrompts::saveFile(const FileDialogRequest& request) {
  if (ending) return std::nullopt;
  return inner_.saveFile(request);
}

std::optional<std::string> EndingPrompts::browseFolder(const std::string& title,
                                                       const std::string& initialDir) {
  if (ending) return std::nullopt;
  return inner_.browseFolder(title, initialDir);
}

SessionEnd::SessionEnd(TMainForm& form, EndingPrompts& prompts) : SessionEnd(prompts) {
  form_ = &form;
}

SessionEnd::SessionEnd(EndingPrompts& prompts) : prompts_(prompts) {
  auto* app = qGuiApp;
  if (!app) return;
  // The desktop session manager (XSMP) asks for a save point before it ends the session;
  // the end itself then closes the windows or quits the application.
  connect(app, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager& m) { CommitData(m); });
  connect(app, &QGuiApplication::saveStateRequest, this, [](QSessionManager& m) {
    // A copy restarted at the next login is a plain start: it restores its cassette itself.
    m.setRestartCommand({QCoreApplication::applicationFilePath()});
  });
  // Whatever else ends the event loop: the exit save still runs.
  connect(app, &QCoreApplication::aboutToQuit, this, [this] {
    if (form_) form_->FinishUnattended();
  });
}

SessionEnd::~SessionEnd() {
  if (caught_) endsignals::Release();
}

bool SessionEnd::CatchSignals() {
  const int fd = endsignals::Take();
  if (fd < 0) return false;
  caught_ = true;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this, fd] {
    endsignals::Drain(fd);
    End();
  });
  return true;
}

void SessionEnd::Start() {
  started_ = true;
  if (prompts_.ending) TryClose();
}

void SessionEnd::End() {
  if (!prompts_.ending) log::info(log::Category::Files, "unattended end of the run");
  prompts_.ending = true;
  // Every open popup menu, question and dialog returns as cancelled; the commands under
  // them then return too, each asking nothing more.
  for (int i = 0; i < 64; ++i) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      continue;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    // A message box closes with its escape button (Cancel, No or its only button); other
    // dialogs are rejected; whatever refuses goes out of view, which ends its loop too.
    if (qobject_cast<QMessageBox*>(modal))
      modal->close();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) modal->hide();
  }
  waits_ = 0;
  if (started_) TryClose();
}

void SessionEnd::TryClose() {
  if (!form_ || closeQueued_ || form_->closedForGood()) return;
  closeQueued_ = true;
  // From the main loop, after the nested loops of the questions just answered have ended.
  QTimer::singleShot(0, this, [this] {
    closeQueued_ = false;
    const bool busy = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    if (busy && ++waits_ < kMaxWaits) {
      closeQueued_ = true;
      QTimer::singleShot(50, this, [this] {
        closeQueued_ = false;
        End();
      });
      return;
    }
    form_->CloseUnattended();
    if (form_->closedForGood()) {
      QCoreApplication::quit();
    } else {
      log::warning(log::Category::Files,
                   "unattended end: the cassette could not be kept; the program runs on");
    }
  });
}

void SessionEnd::CommitData(QSessionManager& manager) {
  // Nothing to ask: the save point keeps everything as the unattended exit does.
  (void)manager;
  if (form_) form_->CommitUnattended();
}

}  // namespace tovela
