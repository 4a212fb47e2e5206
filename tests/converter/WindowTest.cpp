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

class HensukeWindow : public ::testing::Test {
 protected:
  // Constructed first: every widget below needs the application object.
  QApplication& application = tovela::fakes::TestApp();
  testing::FakePrompter prompts;
  Converter conv{prompts};
  TMainForm form{conv};
};

TEST_F(HensukeWindow, LaysOutTheControls) {
  EXPECT_EQ(form.windowTitle(),
            QStringLiteral("ヘン助 - カセットファイルの絶対パスを相対パスに変換するぞ！"));
  EXPECT_EQ(form.size(), QSize(442, 100));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  struct Place {
    QWidget* w;
    QRect rect;
    QString caption;
  };
  for (const Place& p :
       {Place{form.Label1, {0, 13, 115, 12}, "変換元カセットファイル"},
        Place{form.EdCasFile, {120, 8, 257, 20}, ""}, Place{form.BtRef, {384, 8, 57, 25}, "参照"},
        Place{form.Label2, {40, 45, 72, 12}, "変換後出力先"},
        Place{form.EdOutput, {120, 40, 257, 20}, ""},
        Place{form.Button1, {384, 40, 57, 25}, "参照"},
        Place{form.ChDelete, {8, 72, 161, 17}, "変換後に元ファイルを削除"},
        Place{form.BtChange, {304, 72, 75, 25}, "変換"}}) {
    EXPECT_EQ(p.w->geometry(), p.rect) << p.w->objectName().toStdString();
    QString caption;
    if (auto* l = qobject_cast<QLabel*>(p.w)) caption = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(p.w)) caption = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(p.w)) caption = e->text();
    EXPECT_EQ(caption, p.caption) << p.w->objectName().toStdString();
  }
  EXPECT_FALSE(form.ChDelete->isChecked());
  EXPECT_FALSE(form.BtChange->icon().isNull());
  EXPECT_EQ(form.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  EXPECT_EQ(form.font().pixelSize(), 12);

  // Tab order: 変換 first, then the fields from the top.
  std::vector<QWidget*> order;
  QWidget* w = form.BtChange;
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form.BtChange && order.size() < 20);
  const std::vector<QWidget*> want = {form.BtChange, form.EdCasFile, form.BtRef,
                                      form.EdOutput, form.Button1,   form.ChDelete};
  EXPECT_EQ(order, want);
}

TEST_F(HensukeWindow, TypedFieldsAndConvertButton) {
  tovela::fakes::TempDir dir;
  const std::string R = dir.path();
  const std::string src =
      dir.write("表/mix.cas", Cp932(JoinLines(CassetteLines({R + "/表/a.mid"}, {"a"}), "\r\n")));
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

TEST_F(HensukeWindow, EnterInAFieldConverts) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form.EdOutput, &press);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "情報を正しく入力してください。");
}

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
