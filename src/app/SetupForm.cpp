// SPDX-License-Identifier: MIT
#include "app/SetupForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "core/Jukebox.h"
#include "setup/SetupCommands.h"

namespace tovela {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// The options page keeps the dialog's design (278 pixels wide): the controls down to the last
// radio group; the two buttons sit below the pages.
constexpr int kPageWidth = 278;
constexpr int kPageHeight = 330;
constexpr int kGroupHeight = 73;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
}  // namespace

// The window flags keep the title bar, system menu, minimize and close buttons but no maximize
// button, which fits the fixed size set below.
TSetupForm::TSetupForm(Jukebox& jb, Runner run, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      jb_(jb),
      run_(std::move(run)) {
  setObjectName("SetupForm");
  setWindowTitle("TOVELAの設定");
  // Non-modal, so the main window stays usable while the settings are open.
  setModal(false);
  QFont f("ＭＳ Ｐゴシック");
  f.setPixelSize(12);
  setFont(f);

  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  auto* options = new QWidget;
  options->setObjectName("OptionsPage");
  Pages->addTab(options, "TOVELA");

  // Every check box is 17 pixels high at the page's left margin of 8.
  auto check = [options](const char* name, const char* caption, int top, int width = 262) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), options);
    c->setObjectName(name);
    c->setGeometry(8, top, width, 17);
    return c;
  };
  CbCasset = check("CbCasset", "カセットテープ再生をする", 8);
  CbAutoSave = check("CbAutoSave", "終了時に自動でカセットの上書き保存をする", 28);
  CbTimeAutoSave = check("CbTimeAutoSave", "一定時間毎にカセットを自動保存する", 48);
  EdAutoSaveTime = new QLineEdit(options);
  EdAutoSaveTime->setObjectName("EdAutoSaveTime");
  // Two characters at most, so the interval typed here has at most two digits.
  EdAutoSaveTime->setMaxLength(2);
  EdAutoSaveTime->setAlignment(Qt::AlignRight);
  // Numbers only: no input method.
  EdAutoSaveTime->setAttribute(Qt::WA_InputMethodEnabled, false);
  EdAutoSaveTime->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhLatinOnly);
  Label1 = new QLabel("分毎", options);
  Label1->setObjectName("Label1");
  // The edit box right of the check box's text, the label right of the box: placed by the
  // text's own width, so no font cuts the caption.
  CbTimeAutoSave->resize(CbTimeAutoSave->sizeHint().width(), 17);
  // The edit box and label are placed from the check box's measured width, so they move right with
  // a wider font; the label's right edge later decides the page width.
  EdAutoSaveTime->setGeometry(CbTimeAutoSave->geometry().right() + 3, 46, 24, 20);
  Label1->move(EdAutoSaveTime->geometry().right() + 4, 48);
  Label1->adjustSize();
  CbMirusuke = check("CbMirusuke", "ミル助を起動する", 68);
  // The groups are stacked 73 high with 5 between them, at tops 92, 170 and 248; the last ends at
  // 321, inside the page height of 330.
  RgNotify = RadioGroup(
      options, "RgNotify", "ｶｾｯﾄ最後の曲の演奏後",
      {"もう一度最初から演奏する", "フルシャッフルして最初から演奏する", "カセットを交換する"}, 92);
  RgDelFile = RadioGroup(
      options, "RgDelFile", "再生できない曲があった場合",
      {"カセットから削除する", "スキップしてそのままカセットに残しておく", "警告ダイアログを出す"},
      92 + kGroupHeight + 5);
  RgAddOk =
      RadioGroup(options, "RgAddOk", "既に収録されている曲を追加しようとした場合",
                 {"追加する", "追加しない", "警告ダイアログを出す"}, 92 + 2 * (kGroupHeight + 5));

  auto* midi = new QWidget;
  midi->setObjectName("SoundFontPage");
  BuildSoundFontPage(midi);
  Pages->addTab(midi, "MIDI音源");

  BtSetup = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "設定", this);
  BtSetup->setObjectName("BtSetup");
  BtSetup->setDefault(true);
  BtSetup->setAutoDefault(true);
  BtCancel = new QPushButton("キャンセル", this);
  BtCancel->setObjectName("BtCancel");
  BtCancel->setAutoDefault(false);

  // The pages are as wide as the design's client area, or as the interval's line needs when
  // the font is wider than the design's; the buttons below them at the right.
  const int frame = Pages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  // Example: if the label ends at x = 285 and the frame is 1 pixel, the width is max(278, 285 + 1
  // + 8 + 2) = 296; otherwise it is 278.
  const int width = std::max(kPageWidth, Label1->geometry().right() + 1 + 8 + 2 * frame);
  for (QGroupBox* g : {RgNotify, RgDelFile, RgAddOk})
    g->resize(width - 2 * frame - 16, kGroupHeight);
  const int pagesHeight = Pages->tabBar()->sizeHint().height() + kPageHeight + 2 * frame;
  Pages->setGeometry(0, 0, width, pagesHeight);
  const int top = pagesHeight + 10;
  // Cancel sits 8 pixels from the right edge and OK 8 pixels left of Cancel.
  BtCancel->setGeometry(width - 8 - kButtonWidth, top, kButtonWidth, kButtonHeight);
  BtSetup->setGeometry(width - 16 - 2 * kButtonWidth, top, kButtonWidth, kButtonHeight);
  setFixedSize(width, top + kButtonHeight + 13);

  connect(CbTimeAutoSave, &QCheckBox::clicked, this, [this] { CbTimeAutoSaveClick(); });
  connect(BtSetup, &QPushButton::clicked, this, [this] { BtSetupClick(); });
  connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });

  // The core prepares its controls before they are first shown.
  run_([this] { jb_.setup().FormCreate(); });
  ShowControls();
}

// Button ids follow the order of the items, starting at 0, and each row is 17 pixels high from y =
// 16. The map entry is what ItemIndex and SetItemIndex look up.
QGroupBox* TSetupForm::RadioGroup(QWidget* page, const char* name, const char* caption,
                                  std::initializer_list<const char*> items, int top) {
  auto* g = new QGroupBox(QString::fromUtf8(caption), page);
  g->setObjectName(name);
  g->setGeometry(8, top, 262, kGroupHeight);
  auto* buttons = new QButtonGroup(g);
  buttons->setExclusive(true);
  int i = 0;
  for (const char* item : items) {
    auto* r = new QRadioButton(QString::fromUtf8(item), g);
    r->setObjectName(QString(name) + "Item" + QString::number(i));
    r->setGeometry(8, 16 + 17 * i, 250, 17);
    buttons->addButton(r, i);
    ++i;
  }
  groups_[g] = buttons;
  return g;
}

void TSetupForm::BuildSoundFontPage(QWidget* page) {
  auto* title = new QLabel("MIDIの曲を鳴らすSoundFont（.sf2、.sf3）", page);
  title->setGeometry(8, 10, 262, 17);
  EdSoundFont = new QLineEdit(page);
  EdSoundFont->setObjectName("EdSoundFont");
  EdSoundFont->setGeometry(8, 32, 262, 21);
  EdSoundFont->setReadOnly(true);
  EdSoundFont->setPlaceholderText("標準のSoundFont");
  BtSoundFont = new QPushButton("参照…", page);
  BtSoundFont->setObjectName("BtSoundFont");
  BtSoundFont->setAutoDefault(false);
  // Both buttons are placed against the design width of 278, not the computed page width.
  BtSoundFont->setGeometry(kPageWidth - 8 - 90, 60, 90, kButtonHeight);
  BtSoundFontDefault = new QPushButton("標準に戻す", page);
  BtSoundFontDefault->setObjectName("BtSoundFontDefault");
  BtSoundFontDefault->setAutoDefault(false);
  BtSoundFontDefault->setGeometry(kPageWidth - 16 - 180, 60, 90, kButtonHeight);
  auto* note = new QLabel(
      "空欄のときは、インストールされている標準の\nSoundFontを使います。\n変更は次の曲から有効にな"
      "ります。",
      page);
  note->setGeometry(8, 96, 262, 60);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  connect(BtSoundFont, &QPushButton::clicked, this, [this] {
    QString start = EdSoundFont->text();
    if (start.isEmpty())
      start = QFileInfo::exists("/usr/share/sounds/sf2") ? "/usr/share/sounds/sf2" : QString();
    const QString chosen = QFileDialog::getOpenFileName(this, "SoundFontファイルを選ぶ", start,
                                                        "SoundFont (*.sf2 *.sf3 *.SF2 *.SF3)");
    if (chosen.isEmpty()) return;
    bool taken = false;
    // The core decides whether the file is taken, and the box then shows the value the core kept.
    // It reaches the core's settings only through Collect when a button is pressed.
    run_([&] { taken = jb_.setup().SoundFontChosen(chosen.toStdString()); });
    if (taken) EdSoundFont->setText(QString::fromStdString(jb_.setup().controls.soundFont));
  });
  // Clearing the box means the standard SoundFont, as its placeholder text says; nothing is stored
  // until Collect runs.
  connect(BtSoundFontDefault, &QPushButton::clicked, EdSoundFont, &QLineEdit::clear);
}

// Gives -1 when no button is checked. at() throws for a group that RadioGroup did not build.
int TSetupForm::ItemIndex(QGroupBox* group) const { return groups_.at(group)->checkedId(); }

void TSetupForm::SetItemIndex(QGroupBox* group, int index) {
  QButtonGroup* g = groups_.at(group);
  if (QAbstractButton* b = g->button(index)) {
    b->setChecked(true);
    return;
  }
  // An index no item has (a hand-edited settings file): none is checked.
  g->setExclusive(false);
  for (QAbstractButton* b : g->buttons()) b->setChecked(false);
  g->setExclusive(true);
}

void TSetupForm::Collect() {
  SetupControls& c = jb_.setup().controls;
  c.casset = CbCasset->isChecked();
  c.autoSave = CbAutoSave->isChecked();
  c.timeAutoSave = CbTimeAutoSave->isChecked();
  c.autoSaveTime = EdAutoSaveTime->text().toStdString();
  c.mirusuke = CbMirusuke->isChecked();
  // A group with no item checked keeps the value it was given.
  if (int i = ItemIndex(RgNotify); i >= 0) c.notify = i;
  if (int i = ItemIndex(RgDelFile); i >= 0) c.delFile = i;
  if (int i = ItemIndex(RgAddOk); i >= 0) c.addOk = i;
  c.soundFont = EdSoundFont->text().toStdString();
}

void TSetupForm::ShowControls() {
  const SetupControls& c = jb_.setup().controls;
  CbCasset->setChecked(c.casset);
  CbAutoSave->setChecked(c.autoSave);
  CbTimeAutoSave->setChecked(c.timeAutoSave);
  EdAutoSaveTime->setText(q(c.autoSaveTime));
  // Whether the edit box and the launch option can be used is the core's decision, and it is shown
  // again after every handler.
  EdAutoSaveTime->setEnabled(c.autoSaveTimeEnabled);
  Label1->setEnabled(c.autoSaveTimeEnabled);
  CbMirusuke->setChecked(c.mirusuke);
  CbMirusuke->setEnabled(c.mirusukeEnabled);
  SetItemIndex(RgNotify, c.notify);
  SetItemIndex(RgDelFile, c.delFile);
  SetItemIndex(RgAddOk, c.addOk);
  EdSoundFont->setText(q(c.soundFont));
}

void TSetupForm::ShowDialog() {
  // A minimized dialog is restored before being raised, so the dialog comes forward from any
  // state.
  if (!isVisible()) show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TSetupForm::CbTimeAutoSaveClick() {
  // The core must see the new check state before it decides whether the interval box is enabled.
  Collect();
  run_([this] { jb_.setup().CbTimeAutoSaveClick(); });
  ShowControls();
  if (EdAutoSaveTime->isEnabled()) EdAutoSaveTime->setFocus();
}

void TSetupForm::BtSetupClick() {
  Collect();
  bool done = false;
  run_([&] { done = jb_.setup().BtSetupClick(); });
  ShowControls();
  // If the core refuses the settings, the dialog stays open and focus goes to the interval, the
  // field the user is most likely to correct.
  if (done)
    close();
  else if (EdAutoSaveTime->isEnabled())
    EdAutoSaveTime->setFocus();
}

void TSetupForm::BtCancelClick() {
  Collect();
  run_([this] { jb_.setup().BtCancelClick(); });
  // close() goes through closeEvent, so the core can still keep the dialog open.
  close();
}

// Escape and the dialog's own reject path go through the cancel handler, so they never just hide
// the window.
void TSetupForm::reject() { BtCancelClick(); }

void TSetupForm::closeEvent(QCloseEvent* event) {
  // The core can veto the close, and the dialog then stays on screen unchanged.
  if (!jb_.setup().FormCloseQuery()) {
    event->ignore();
    return;
  }
  run_([this] { jb_.setup().FormClose(); });
  // After FormClose the controls show the core's values again, so the next ShowDialog starts from
  // them.
  ShowControls();
  event->accept();
}

}  // namespace tovela
