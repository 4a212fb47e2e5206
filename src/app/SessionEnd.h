// SPDX-License-Identifier: MIT
#pragma once
// The end of a run that nobody attends: SIGTERM (a logout that stops the user's processes,
// `kill`, a service manager), SIGINT, SIGHUP and the desktop session manager's end. The
// jukebox then closes the ordinary way without a question that nobody could answer: the
// questions and dialogs already open are answered as a user who walked away would (Cancel),
// and the exit save keeps a changed cassette as after "No".
#include <QObject>

#include "platform/Prompts.h"

class QSessionManager;

namespace tovela {

class TMainForm;

// Message boxes and file dialogs that, once the run is ending, answer at once and show
// nothing: Cancel where it is offered, else No, else OK; file dialogs are cancelled.
class EndingPrompts final : public Prompts {
 public:
  explicit EndingPrompts(Prompts& inner) : inner_(inner) {}
  bool ending = false;

  // The answer a message box gets when nobody is there.
  static Answer Unanswered(MsgButtons buttons);

  Answer message(const std::string& text, const std::string& title, MsgIcon icon,
                 MsgButtons buttons) override;
  std::vector<std::string> openFiles(const FileDialogRequest& request) override;
  std::optional<std::string> saveFile(const FileDialogRequest& request) override;
  std::optional<std::string> browseFolder(const std::string& title,
                                          const std::string& initialDir) override;

 private:
  Prompts& inner_;
};

class SessionEnd final : public QObject {
 public:
  SessionEnd(TMainForm& form, EndingPrompts& prompts);
  // Before the window exists (the core's start-up runs first): signals are caught and
  // questions answered from the start; the window is attached once it is built.
  explicit SessionEnd(EndingPrompts& prompts);
  void Attach(TMainForm& form) { form_ = &form; }
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // Takes SIGTERM, SIGINT and SIGHUP, held since the start of main, and routes them to End()
  // through the event loop (one sent earlier arrives now). False when no pipe could be made.
  bool CatchSignals();
  // The main loop runs from here on: an end asked for during start-up closes now.
  void Start();
  // Ends the run unattended: open questions and dialogs are answered, the commands under
  // them return, then the window closes through the exit save that asks nothing.
  void End();
  bool ending() const { return prompts_.ending; }

 private:
  void TryClose();
  void CommitData(QSessionManager& manager);

  TMainForm* form_ = nullptr;
  EndingPrompts& prompts_;
  bool started_ = false;
  bool closeQueued_ = false;
  bool caught_ = false;
  int waits_ = 0;
};

}  // namespace tovela
