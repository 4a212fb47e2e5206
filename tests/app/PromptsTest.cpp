// The file dialogs as a user sees them: each filter's description once, as written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>

#include "QtApp.h"
#include "app/QtPlatform.h"

namespace tovela::fakes {
namespace {

// The filter texts the dialog offers while it is open; it is then cancelled.
QStringList OfferedFilters(const std::function<void()>& open) {
  QStringList offered;
  QTimer::singleShot(0, [&] {
    WaitWithEvents(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        5s);
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo"))
      for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
    dialog->reject();
  });
  open();
  return offered;
}

TEST(FileDialogs, ShowEachFilterDescriptionOnceAsWritten) {
  TestApp();
  QtPrompts prompts;
  FileDialogRequest save;
  save.filter = "TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)|*.cas";
  EXPECT_EQ(OfferedFilters([&] { EXPECT_FALSE(prompts.saveFile(save)); }),
            QStringList{"TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)"});

  FileDialogRequest open;
  open.filter = "MIDIシーケンス (*.mid,*.rmi)|*.mid;*.rmi|オーディオ (*.wav)|*.wav";
  open.multiSelect = true;
  EXPECT_EQ(OfferedFilters([&] { EXPECT_TRUE(prompts.openFiles(open).empty()); }),
            (QStringList{"MIDIシーケンス (*.mid,*.rmi)", "オーディオ (*.wav)"}));
}

}  // namespace
}  // namespace tovela::fakes
