// SPDX-License-Identifier: MIT
#include "converter/MainForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "converter/Converter.h"

namespace hensuke {

// The flags give a title bar with system menu, minimize and close buttons but no maximize button,
// and Windows treats the window as fixed-size.
TMainForm::TMainForm(Converter& converter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      converter_(converter) {
  setObjectName("MainForm");
  setWindowTitle(QStringLiteral("ヘン助 - カセットファイルの絶対パスを相対パスに変換するぞ！"));
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(12);
  setFont(f);
  // The window cannot be resized, so every child below is placed at absolute pixel coordinates
  // inside this 442×100 area.
  setFixedSize(442, 100);

  // Each widget's object name is set to the name of the member that holds it.
  auto place = [](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
  };
  Label1 = new QLabel(QStringLiteral("変換元カセットファイル"), this);
  place(Label1, "Label1", 0, 13, 115, 12);
  EdCasFile = new QLineEdit(this);
  place(EdCasFile, "EdCasFile", 120, 8, 257, 20);
  BtRef = new QPushButton(QStringLiteral("参照"), this);
  place(BtRef, "BtRef", 384, 8, 57, 25);
  Label2 = new QLabel(QStringLiteral("変換後出力先"), this);
  place(Label2, "Label2", 40, 45, 72, 12);
  EdOutput = new QLineEdit(this);
  place(EdOutput, "EdOutput", 120, 40, 257, 20);
  Button1 = new QPushButton(QStringLiteral("参照"), this);
  place(Button1, "Button1", 384, 40, 57, 25);
  ChDelete = new QCheckBox(QStringLiteral("変換後に元ファイルを削除"), this);
  place(ChDelete, "ChDelete", 8, 72, 161, 17);
  // 変換 shows the style's standard OK icon beside its text.
  BtChange = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                             QStringLiteral("変換"), this);
  place(BtChange, "BtChange", 304, 72, 75, 25);

  // 変換 comes first, then the fields top to bottom.
  setTabOrder(BtChange, EdCasFile);
  setTabOrder(EdCasFile, BtRef);
  setTabOrder(BtRef, EdOutput);
  setTabOrder(EdOutput, Button1);
  setTabOrder(Button1, ChDelete);
  // Focus starts on 変換, matching the tab order set above.
  BtChange->setFocus();

  connect(BtRef, &QPushButton::clicked, this, &TMainForm::BtRefClick);
  connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(BtChange, &QPushButton::clicked, this, &TMainForm::BtChangeClick);
  // 変換 is the window's default button: Enter in a field presses it.
  connect(EdCasFile, &QLineEdit::returnPressed, BtChange, &QPushButton::click);
  connect(EdOutput, &QLineEdit::returnPressed, BtChange, &QPushButton::click);
  // The widgets start out showing whatever the Converter's fields already hold.
  fromConverter();
}

// Each click handler runs toConverter, then the Converter's handler, then fromConverter. Without
// the first step, the handler would work on stale text. Without the last, a path chosen in a
// dialog would never show in its field.
void TMainForm::toConverter() {
  converter_.EdCasFile = EdCasFile->text().toStdString();
  converter_.EdOutput = EdOutput->text().toStdString();
  converter_.ChDelete = ChDelete->isChecked();
}

void TMainForm::fromConverter() {
  EdCasFile->setText(QString::fromStdString(converter_.EdCasFile));
  EdOutput->setText(QString::fromStdString(converter_.EdOutput));
  ChDelete->setChecked(converter_.ChDelete);
}

void TMainForm::BtRefClick() {
  toConverter();
  converter_.BtRefClick();
  fromConverter();
}

void TMainForm::Button1Click() {
  toConverter();
  converter_.Button1Click();
  fromConverter();
}

// The bool result is dropped here; the outcome reaches the user only through the Prompter's
// messages and the fields copied back.
void TMainForm::BtChangeClick() {
  toConverter();
  converter_.BtChangeClick();
  fromConverter();
}

}  // namespace hensuke
