// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CassetteWriter.h"
#include "FakePrompter.h"
#include "Fakes.h"
#include "QtApp.h"
#include "converter/Converter.h"
#include "converter/MainForm.h"

namespace hensuke {
namespace {

using tovela::fakes::CassetteLines;
using tovela::fakes::Cp932;
using tovela::fakes::JoinLines;
using tovela::fakes::ReadBytes;

// Fields are built in declaration order, so the fake prompter exists before the Converter that is
// given it, and the Converter exists before the form built on it. Reordering them would pass
// unbuilt members to constructors.
class HensukeWindow : public ::testing::Test {
 protected:
  // Constructed first: every widget below needs the application object.
  QApplication& application = tovela::fakes::TestApp();
  // The fake records every message and hands out queued dialog results, so clicks and key presses
  // run without a real dialog waiting for a user.
  testing::FakePrompter prompts;
  Converter conv{prompts};
  TMainForm form{conv};
};

// The window as a user reads it: each field with its caption on its left and its 参照 button
// on its right, the source above the output, the option and 変換 below them; every caption
// whole and every control inside the window.
TEST_F(HensukeWindow, LaysOutTheControls) {
  EXPECT_EQ(form.windowTitle(),
            QStringLiteral("ヘン助 - カセットファイルの絶対パスを相対パスに変換するぞ！"));
  // Equal minimum and maximum sizes fix the window at 442 by 100, so the geometry checks below
  // hold at a single size.
  EXPECT_EQ(form.size(), QSize(442, 100));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // Shown before any geometry is read, so the children have their final positions and sizes.
  form.show();
  EXPECT_EQ(form.Label1->text(), "変換元カセットファイル");
  EXPECT_EQ(form.Label2->text(), "変換後出力先");
  EXPECT_EQ(form.BtRef->text(), "参照");
  EXPECT_EQ(form.Button1->text(), "参照");
  EXPECT_EQ(form.ChDelete->text(), "変換後に元ファイルを削除");
  EXPECT_EQ(form.BtChange->text(), "変換");
  EXPECT_EQ(form.EdCasFile->text(), "");
  EXPECT_EQ(form.EdOutput->text(), "");
  struct Row {
    QLabel* caption;
    QLineEdit* field;
    QPushButton* browse;
  };
  const Row rows[] = {{form.Label1, form.EdCasFile, form.BtRef},
                      {form.Label2, form.EdOutput, form.Button1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption->text().toStdString());
    // Each row must read left to right as caption, field, button. The caption's vertical centre
    // lies within the field's height and the button overlaps it, so the three sit on one line.
    const QRect caption = r.caption->geometry(), field = r.field->geometry(),
                browse = r.browse->geometry();
    EXPECT_LT(caption.right(), field.left());
    EXPECT_LT(field.right(), browse.left());
    // On one line: the caption's middle within the field's height, the button's over it.
    EXPECT_GE(caption.center().y(), field.top());
    EXPECT_LE(caption.center().y(), field.bottom());
    EXPECT_LE(browse.top(), field.bottom());
    EXPECT_GE(browse.bottom(), field.top());
  }
  EXPECT_GT(form.EdOutput->y(), form.EdCasFile->geometry().bottom());
  EXPECT_GT(form.ChDelete->y(), form.EdOutput->geometry().bottom());
  EXPECT_GT(form.BtChange->y(), form.EdOutput->geometry().bottom());
  EXPECT_GT(form.BtChange->x(), form.ChDelete->geometry().right());
  // Every control must lie wholly inside the window's own rectangle; at the fixed size nothing may
  // be cut off at an edge.
  for (QWidget* w :
       std::initializer_list<QWidget*>{form.Label1, form.EdCasFile, form.BtRef, form.Label2,
                                       form.EdOutput, form.Button1, form.ChDelete, form.BtChange})
    EXPECT_TRUE(form.rect().contains(w->geometry())) << w->objectName().toStdString();
  // Every caption shows whole.
  for (QLabel* l : {form.Label1, form.Label2})
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width())
        << l->text().toStdString();
  EXPECT_LE(form.ChDelete->sizeHint().width(), form.ChDelete->width());
  for (QPushButton* b : {form.BtRef, form.Button1, form.BtChange}) {
    // The room a button needs is text width plus icon width plus a 4-pixel gap, plus 8 pixels of
    // margin. For example, 30 pixels of text and a 16-pixel icon need a width of at least 58.
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()) + icon + 8, b->width())
        << b->text().toStdString();
  }
  EXPECT_FALSE(form.ChDelete->isChecked());
  EXPECT_FALSE(form.BtChange->icon().isNull());
  // Captions and buttons are measured above with the widget fonts, so the family and the 12-pixel
  // size checked here are what those widths rest on.
  EXPECT_EQ(form.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  EXPECT_EQ(form.font().pixelSize(), 12);

  // Tab order: 変換 first, then the fields from the top.
  std::vector<QWidget*> order;
  // Walks the focus chain from 変換 and keeps only widgets that accept Tab focus, so labels drop
  // out. The cap of 20 ends the loop if the chain never comes back to the start.
  QWidget* w = form.BtChange;
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form.BtChange && order.size() < 20);
  const std::vector<QWidget*> want = {form.BtChange, form.EdCasFile, form.BtRef,
                                      form.EdOutput, form.Button1,   form.ChDelete};
  EXPECT_EQ(order, want);
}

// A full conversion from typed text: the output folder gains a trailing "/", and the written
// cassette's path is made relative to out/, so R/表/a.mid becomes "../表/a.mid". The source is
// removed because the delete option is ticked, and exactly one message, 変換完了, is shown.
TEST_F(HensukeWindow, TypedFieldsAndConvertButton) {
  tovela::fakes::TempDir dir;
  const std::string R = dir.path();
  const std::string src =
      dir.write("表/mix.cas", Cp932(JoinLines(CassetteLines({R + "/表/a.mid"}, {"a"}), "\r\n")));
  // An empty file is written only so that the out folder exists before conversion.
  dir.write("out/x", "");
  form.EdCasFile->setText(QString::fromStdString(src));
  form.EdOutput->setText(QString::fromStdString(R + "/out"));
  form.ChDelete->setChecked(true);
  form.BtChange->click();

  EXPECT_EQ(form.EdOutput->text().toStdString(), R + "/out/");
  EXPECT_EQ(form.EdCasFile->text().toStdString(), src);
  EXPECT_TRUE(form.ChDelete->isChecked());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "変換完了");
  EXPECT_EQ(ReadBytes(R + "/out/mix.cas"),
            Cp932(JoinLines(CassetteLines({"../表/a.mid"}, {"a"}), "\r\n")));
  EXPECT_TRUE(ReadBytes(src).empty());  // deleted as asked

  // Pressed again, the source is gone: the open failure names it and nothing else happens.
  prompts.messages.clear();
  form.BtChange->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "変換元カセットファイルを開けません。ファイルが移動しているか、削除された可能性がありま"
            "す。\n" +
                src);
}

// Return in a field starts the same conversion as 変換. With both fields empty it stops at the input
// check, with one message and no file work.
TEST_F(HensukeWindow, EnterInAFieldConverts) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form.EdOutput, &press);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "情報を正しく入力してください。");
}

// Queued results: the open dialog returns /c/mix.cas, which also fills the output field with its
// folder "/c/". The folder dialog then returns nothing, like a cancel, so the output field keeps
// "/c/". The folder prompt count shows that dialog was still shown once.
TEST_F(HensukeWindow, ReferenceButtonsGoThroughTheDialogs) {
  prompts.openResults = {std::string("/c/mix.cas")};
  prompts.folderResults = {std::nullopt};
  form.BtRef->click();
  EXPECT_EQ(form.EdCasFile->text(), QStringLiteral("/c/mix.cas"));
  EXPECT_EQ(form.EdOutput->text(), QStringLiteral("/c/"));
  form.Button1->click();
  EXPECT_EQ(form.EdOutput->text(), QStringLiteral("/c/"));
  EXPECT_EQ(prompts.folderPrompts.size(), 1u);
}

}  // namespace
}  // namespace hensuke
