// SPDX-License-Identifier: MIT
#include "app/DialogForm.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "app/Glyphs.h"
#include "companion/CharacterText.h"
#include "companion/Companion.h"

namespace tovela {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kCaption = "TOVELA ポンキチくんです！";
// The layout gives the window's outer size; the frame takes this much of it.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;
constexpr int kTextLeft = 73;
constexpr int kTextTop = 8;
constexpr int kLineStep = 24;
constexpr int kCountedLineStep = 25;  // the window's height per counted line
constexpr int kTextRightMargin = 12;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 25;
// The button's right edge keeps the design's distance from the window's right edge.
constexpr int kButtonRightGap = 232 - 125;

QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

// The picture, its purple surround in the window's current colour.
class PictureBox final : public QWidget {
 public:
  PictureBox(TDialogForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, CharacterPicture(form_->Background()));
  }

 private:
  TDialogForm* form_;
};

}  // namespace

TDialogForm::TDialogForm(Companion& companion, QWidget* parent)
    : QDialog(parent), companion_(companion) {
  setObjectName("DialogForm");
  setWindowTitle(kCaption);
  setWindowFlags(Flags());
  // A window hidden in the notification area leaves this the only one shown: closing it
  // must not end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont font("ＭＳ Ｐゴシック");
  font.setPixelSize(12);
  setFont(font);
  setAutoFillBackground(true);
  SetBackground(ButtonFace());

  PbPonkichi = new PictureBox(this, this);
  PbPonkichi->setObjectName("PbPonkichi");
  PbPonkichi->setGeometry(8, 8, 45, 31);

  QFont textFont("MS UI Gothic");
  textFont.setPixelSize(16);
  const char* design[] = {"こんにちは！", "ぼくの名前はポンキチ。", "よろしく。", "Text4", "Text5",
                          "Text6"};
  for (std::size_t j = 0; j < Text.size(); ++j) {
    auto* label = new QLabel(design[j], this);
    label->setObjectName(QString("Text%1").arg(j + 1));
    label->setFont(textFont);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setFocusPolicy(Qt::NoFocus);
    label->move(kTextLeft, kTextTop + kLineStep * static_cast<int>(j));
    label->adjustSize();
    Text[j] = label;
  }

  BtRes = new QPushButton("こちらこそ。", this);
  BtRes->setObjectName("BtRes");
  BtRes->setGeometry(125, 87, kButtonWidth, kButtonHeight);
  BtRes->setDefault(true);
  connect(BtRes, &QPushButton::clicked, this, [this] { BtResClick(); });

  textSize_ = QSize(231 - kFrameWidth, 219 - kFrameHeight);
  resize(textSize_);
}

QColor TDialogForm::Background() const { return palette().color(QPalette::Window); }

void TDialogForm::SetBackground(const QColor& colour) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colour);
  setPalette(pal);
  if (PbPonkichi) PbPonkichi->update();
}

Qt::WindowFlags TDialogForm::Flags() const {
  Qt::WindowFlags f = Qt::Dialog | Qt::WindowStaysOnTopHint;
  if (angry_)
    f |= Qt::FramelessWindowHint;
  else
    f |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (closedOnce_ && !angry_) f |= Qt::MSWindowsFixedSizeDialogHint;
  // While a question of the program waits above it, the dialog gives up its place on top.
  if (blocked_) f &= ~Qt::WindowStaysOnTopHint;
  return f;
}

void TDialogForm::ApplyFlags() {
  const Qt::WindowFlags f = Flags();
  if (f == windowFlags()) return;
  if (QWindow* w = windowHandle()) {
    // setWindowFlags would hide the window, and hiding a dialog ends its modal loop: the
    // platform window takes the new flags where it is.
    overrideWindowFlags(f);
    w->setFlags(f);
  } else {
    setWindowFlags(f);
  }
}

void TDialogForm::ApplySize() {
  if (angry_) return;  // maximised; the size applies again once it is closed
  if (closedOnce_) {
    setFixedSize(textSize_);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(textSize_);
  }
}

void TDialogForm::SetCharacterText(const std::string& message) {
  const CharacterLayout layout = LayOutCharacterText(message);
  int widest = 0, lines = layout.countedLines;
  for (std::size_t j = 0; j < Text.size(); ++j) {
    Text[j]->setText(q(layout.lines[j]));
    Text[j]->adjustSize();
    if (layout.lines[j].empty()) continue;
    widest = std::max(widest, Text[j]->width());
    lines = std::max(lines, static_cast<int>(j) + 1);
  }
  // The design width holds about 20 bytes of 16-pixel text: a longer line widens the window
  // rather than being cut at its edge. A line that does not count (after the empty line a
  // 22-byte piece leaves before its "-") still gets its room above the button.
  const int width = std::max(layout.width - kFrameWidth, kTextLeft + widest + kTextRightMargin);
  const int extra = (lines - layout.countedLines) * kCountedLineStep;
  textSize_ = QSize(width, layout.height + extra - kFrameHeight);
  BtRes->move(width - kButtonRightGap, layout.buttonTop + extra);
  ApplySize();
}

void TDialogForm::SetReply(const std::string& caption) { BtRes->setText(q(caption)); }

void TDialogForm::ResetCharacterGreeting() {
  SetCharacterText(kCharacterGreeting);
  SetReply(kCharacterGreetingReply);
}

void TDialogForm::ShowModal() {
  if (isVisible()) {
    BringToFront();
    return;
  }
  setWindowModality(Qt::ApplicationModal);
  exec();
}

void TDialogForm::ShowModeless() {
  if (!isVisible()) {
    setWindowModality(Qt::NonModal);
    show();
  }
  BringToFront();
}

void TDialogForm::BringToFront() {
  if (!isVisible()) return;
  raise();
  activateWindow();
}

void TDialogForm::Enrage() {
  angry_ = true;
  SetBackground(Qt::red);
  ApplyFlags();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Without a window manager nothing maximises a window: it takes the screen itself.
  if (isVisible() && screen()) setGeometry(screen()->availableGeometry());
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TDialogForm::HideDialog() {
  if (isVisible()) reject();
}

void TDialogForm::BtResClick() {
  companion_.BtResClick();
  accept();
}

void TDialogForm::done(int result) {
  QDialog::done(result);
  FormClose();
}

void TDialogForm::FormClose() {
  closedOnce_ = true;
  angry_ = false;
  setWindowState(Qt::WindowNoState);
  SetBackground(ButtonFace());
  ApplyFlags();
  ApplySize();
}

void TDialogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QScreen* s = screen();
  if (!s) return;
  if (angry_) {
    setGeometry(s->availableGeometry());
    return;
  }
  // Centred on the screen each time it shows.
  QRect frame = frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  move(frame.topLeft());
}

void TDialogForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TDialogForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
    blocked_ = event->type() == QEvent::WindowBlocked;
    ApplyFlags();
    if (blocked_) lower();
  }
  return QDialog::event(event);
}

}  // namespace tovela
