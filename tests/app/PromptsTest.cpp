// SPDX-License-Identifier: MIT
// The file dialogs as a user sees them: each filter's description once, as written. The
// desktop shell without a launcher says what is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "Fakes.h"
#include "QtApp.h"
#include "app/QtPlatform.h"

namespace tovela::fakes {
namespace {

std::string s(const QString& text) { return text.toStdString(); }

// The filter texts the dialog offers while it is open; it is then cancelled.
QStringList OfferedFilters(const std::function<void()>& open) {
  // The lambda is queued with a zero delay, so it runs inside the dialog's own modal event loop
  // once open() has started the dialog; it waits up to five seconds for a QFileDialog to become
  // the active modal widget.
  QStringList offered;
  QTimer::singleShot(0, [&] {
    WaitWithEvents(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        5s);
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Reads the descriptions from the dialog's file-type combo box; if no dialog appeared, nothing
    // is collected and the returned list is empty.
    if (auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo"))
      for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
    // Rejecting the dialog makes open() return, so each request in the tests sees a cancel:
    // saveFile gives false and openFiles gives an empty list.
    dialog->reject();
  });
  open();
  return offered;
}

TEST(FileDialogs, ShowEachFilterDescriptionOnceAsWritten) {
  TestApp();
  QtPrompts prompts;
  FileDialogRequest save;
  // A filter is written as description|patterns pairs; the dialog should show only the description
  // part, with its parentheses as written.
  save.filter = "TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)|*.cas";
  EXPECT_EQ(OfferedFilters([&] { EXPECT_FALSE(prompts.saveFile(save)); }),
            QStringList{"TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)"});

  FileDialogRequest open;
  // Two pairs give two entries, and the comma and space inside the first description stay as they
  // are.
  open.filter = "MIDIシーケンス (*.mid,*.rmi)|*.mid;*.rmi|オーディオ (*.wav)|*.wav";
  open.multiSelect = true;
  EXPECT_EQ(OfferedFilters([&] { EXPECT_TRUE(prompts.openFiles(open).empty()); }),
            (QStringList{"MIDIシーケンス (*.mid,*.rmi)", "オーディオ (*.wav)"}));
}

TEST(DesktopShell, SaysWhichProgramIsMissingWhenNothingCanOpenAFile) {
  TestApp();
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  QFile file(bin.filePath("help.html"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QByteArray oldPath = qgetenv("PATH");
  // PATH is restored at the end of the test.
  qputenv("PATH", bin.path().toLocal8Bit());  // a folder without xdg-open
  FakePrompts prompts;
  QtShell shell(prompts);
  // A file that does not exist gives NotFound and shows no message, as the next line checks.
  EXPECT_EQ(shell.openFile(s(bin.filePath("missing.html"))), ShellResult::NotFound);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(shell.openFile(s(file.fileName())), ShellResult::Refused);
  EXPECT_EQ(shell.openFolder(s(bin.path())), ShellResult::Refused);
  // One message each for the refused file and the refused folder, and each names both the missing
  // program and its package.
  ASSERT_EQ(prompts.messages.size(), 2u);
  for (const auto& m : prompts.messages) {
    EXPECT_NE(m.text.find("xdg-open"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("xdg-utils"), std::string::npos) << m.text;
  }
  qputenv("PATH", oldPath);
}

}  // namespace
}  // namespace tovela::fakes
