// SPDX-License-Identifier: MIT
#include "app/VersionForm.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "app/Glyphs.h"

namespace tovela {

// The flags give a title bar with system menu, minimize and close buttons but no maximize button.
// Together with setFixedSize, this keeps the box at 332 by 248.
TVersionForm::TVersionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("VersionForm");
  setWindowTitle("TOVELAバージョン情報");
  setModal(true);
  // main maps this family to IPAPGothic through QFont::insertSubstitution, so this name still
  // resolves where that font is installed.
  QFont f("ＭＳ Ｐゴシック");
  f.setPixelSize(12);
  setFont(f);
  setFixedSize(332, 248);

  auto* bevel1 = new QFrame(this);
  bevel1->setObjectName("Bevel1");
  bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel1->setGeometry(14, 6, 36, 36);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(16, 8, 32, 32);
  Image1->setPixmap(ProgramIcon().pixmap(32, 32));
  auto* bevel2 = new QFrame(this);
  bevel2->setObjectName("Bevel2");
  bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel2->setGeometry(64, 8, 265, 129);

  // Each label is placed at its x and y with its own pixel size. Text sizes it to fit, so only the
  // position is given here.
  Label1 = Text("Label1", "カセットテープﾟ再生式", 72, 40, 15);
  Label10 = Text("Label10", "マルチメディアプレーヤ", 164, 56, 15);
  Label8 = Text("Label8", "TOVELA Ver", 160, 76, 16);
  LbVersion = Text("LbVersion", "2.0010", 264, 76, 16);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(248, 216, 75, 25);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// Each label starts from the dialog's font, so it keeps the family set in the constructor, then
// takes its own pixel size and bold.
QLabel* TVersionForm::Text(const char* name, const char* text, int x, int y, int pixelSize) {
  auto* l = new QLabel(QString::fromUtf8(text), this);
  l->setObjectName(name);
  QFont f = font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  l->setFont(f);
  l->move(x, y);
  l->adjustSize();  // as wide as its text: nothing is cut
  return l;
}

void TVersionForm::paintEvent(QPaintEvent* event) {
  // The dialog's own background is painted first, so the character picture drawn at kPonkichi's
  // top-left corner (10, 53) lies on top of it.
  QDialog::paintEvent(event);
  // The picture's key colour takes the box's own background.
  QPainter p(this);
  p.drawPixmap(kPonkichi.topLeft(), CharacterPicture(palette().color(backgroundRole())));
}

}  // namespace tovela
