// SPDX-License-Identifier: MIT
// The settings dialog, the about box, and the main window's Help items and tray menu, on the
// offscreen platform with the program's Japanese font.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "JukeboxFixture.h"
#include "QtApp.h"
#include "app/MainForm.h"
#include "app/SetupForm.h"
#include "app/TrayIcon.h"
#include "app/VersionForm.h"
#include "platform/IniFile.h"
#include "playback/Playback.h"
#include "setup/SetupCommands.h"

namespace tovela::fakes {
namespace {

struct Forms : JukeboxFixture, TMainForm::Host {
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<TSetupForm> setupForm;
  int setupShown = 0, aboutShown = 0;

  void ShowSetup() override {
    if (!setupForm) return;
    ++setupShown;
    setupForm->ShowDialog();
  }
  void ShowAbout(bool) override { ++aboutShown; }
  void Closed() override {}
  void Rendered(const WindowState&) override {}

  void SetUp() override {
    JukeboxFixture::SetUp();
    TestApp();
  }
  void start() {
    form = std::make_unique<TMainForm>(jb, this);
    form->StartUp({}, false);
    setupForm = std::make_unique<TSetupForm>(
        jb, [this](const std::function<void()>& c) { form->Run(c); }, form.get());
  }
  void TearDown() override {
    setupForm.reset();
    form.reset();
  }
  template <class T>
  T* child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static std::string text(QAbstractButton* b) { return b->text().toStdString(); }
};

// Every caption fits in its control: nothing is cut.
void ExpectNoCutText(QWidget* top) {
  for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
    if (b->text().isEmpty()) continue;
    if (qobject_cast<QPushButton*>(b)) {
      // A push button's size hint has a minimum width of its own; the text and icon must fit.
      const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
      EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()) + icon + 8, b->width())
          << b->text().toStdString();
    } else {
      EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
    }
  }
  for (QLabel* l : top->findChildren<QLabel*>()) {
    if (!l->text().isEmpty() && l->pixmap().isNull()) {
      EXPECT_LE(l->sizeHint().width(), l->width()) << l->text().toStdString();
    }
  }
  for (QGroupBox* g : top->findChildren<QGroupBox*>())
    EXPECT_LE(QFontMetrics(g->font()).horizontalAdvance(g->title()) + 16, g->width())
        << g->title().toStdString();
}

TEST_F(Forms, SettingsDialogHasEveryControlCaptionAndItemAndFitsItsTexts) {
  start();
  TSetupForm& d = *setupForm;
  EXPECT_EQ(d.windowTitle().toStdString(), "TOVELAの設定");
  EXPECT_FALSE(d.isModal());
  EXPECT_EQ(text(d.CbCasset), "カセットテープ再生をする");
  EXPECT_EQ(text(d.CbAutoSave), "終了時に自動でカセットの上書き保存をする");
  EXPECT_EQ(text(d.CbTimeAutoSave), "一定時間毎にカセットを自動保存する");
  EXPECT_EQ(d.Label1->text().toStdString(), "分毎");
  EXPECT_EQ(d.EdAutoSaveTime->maxLength(), 2);
  EXPECT_EQ(text(d.CbMirusuke), "ミル助を起動する");
  const struct {
    QGroupBox* group;
    const char* title;
    std::vector<std::string> items;
  } groups[] = {
      {d.RgNotify,
       "ｶｾｯﾄ最後の曲の演奏後",
       {"もう一度最初から演奏する", "フルシャッフルして最初から演奏する", "カセットを交換する"}},
      {d.RgDelFile,
       "再生できない曲があった場合",
       {"カセットから削除する", "スキップしてそのままカセットに残しておく",
        "警告ダイアログを出す"}},
      {d.RgAddOk,
       "既に収録されている曲を追加しようとした場合",
       {"追加する", "追加しない", "警告ダイアログを出す"}},
  };
  int lastTop = d.CbMirusuke->y();
  for (const auto& g : groups) {
    EXPECT_EQ(g.group->title().toStdString(), g.title);
    std::vector<std::string> items;
    for (QRadioButton* r : g.group->findChildren<QRadioButton*>()) items.push_back(text(r));
    EXPECT_EQ(items, g.items);
    EXPECT_GT(g.group->y(), lastTop);  // top to bottom
    lastTop = g.group->y();
  }
  EXPECT_EQ(text(d.BtSetup), "設定");
  EXPECT_TRUE(d.BtSetup->isDefault());
  EXPECT_FALSE(d.BtSetup->icon().isNull());
  EXPECT_EQ(text(d.BtCancel), "キャンセル");
  // The edit box and its label stand right of their check box, on its line.
  EXPECT_GT(d.EdAutoSaveTime->x(), d.CbTimeAutoSave->geometry().right());
  EXPECT_GT(d.Label1->x(), d.EdAutoSaveTime->geometry().right());
  // The design's 278 pixels at least, a fixed size.
  EXPECT_GE(d.width(), 278);
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_EQ(d.Pages->count(), 2);
  d.show();
  ExpectNoCutText(&d);
  // Nothing falls off the page or under the buttons.
  for (QWidget* w : d.Pages->widget(0)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_LE(w->geometry().right(), d.Pages->widget(0)->width()) << w->objectName().toStdString();
  EXPECT_LT(d.Pages->geometry().bottom(), d.BtSetup->y());
}

TEST_F(Forms, CheckingTimedSavesConfirmingAndTheTimerOfTheMainWindow) {
  start();
  TSetupForm& d = *setupForm;
  form->Item("MmSetupTovela")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(setupShown, 1);
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.EdAutoSaveTime->isEnabled());
  d.CbTimeAutoSave->click();
  EXPECT_EQ(d.EdAutoSaveTime->text().toStdString(), "5");
  EXPECT_TRUE(d.EdAutoSaveTime->isEnabled());
  EXPECT_TRUE(d.Label1->isEnabled());
  d.BtSetup->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(form->AutoSaveTimer.isActive());
  EXPECT_EQ(form->AutoSaveTimer.interval(), 300000);
  EXPECT_TRUE(jb.settings().timeAutoSave);

  // Turned off: the timer stops.
  d.ShowDialog();
  d.CbTimeAutoSave->click();
  EXPECT_EQ(d.EdAutoSaveTime->text().toStdString(), "");
  d.BtSetup->click();
  EXPECT_FALSE(form->AutoSaveTimer.isActive());
}

TEST_F(Forms, ARefusedIntervalKeepsTheDialogOpenUntilCancelWhichForgetsTheEdit) {
  start();
  TSetupForm& d = *setupForm;
  d.ShowDialog();
  d.CbCasset->setChecked(false);
  d.CbTimeAutoSave->click();
  d.EdAutoSaveTime->setText("x");
  d.BtSetup->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, setup_texts::kIntervalNotNumber);
  EXPECT_TRUE(d.isVisible());
  // The close box does nothing while the value is wrong.
  d.close();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(jb.settings().cassette);
  d.BtCancel->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(d.CbCasset->isChecked());
  EXPECT_FALSE(d.CbTimeAutoSave->isChecked());
  EXPECT_FALSE(d.EdAutoSaveTime->isEnabled());
}

TEST_F(Forms, DisplayProgramBoxFollowsThePresenceOfTheProgram) {
  start();
  EXPECT_FALSE(setupForm->CbMirusuke->isEnabled());
  std::string p = dir.write("prog/mirusuke", "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
  TSetupForm again(jb, [this](const std::function<void()>& c) { form->Run(c); });
  EXPECT_TRUE(again.CbMirusuke->isEnabled());
}

TEST_F(Forms, HelpItemsOpenThePagesAndAskForTheAboutBox) {
  start();
  form->Item("MmHelpContents")->trigger();
  EXPECT_EQ(shell.calls, std::vector<std::string>{"file " + jb.paths().helpFile});
  form->Item("MmHelpAbout")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(aboutShown, 1);
}

TEST_F(Forms, TrayMenuShowsTheCaptionsOfTheSongInPlay) {
  for (int i = 1; i <= 10; ++i)
    cassette().appendSong({"/m/" + std::to_string(i) + ".mid", "曲" + std::to_string(i)});
  start();
  jb.Select(2);
  jb.playback().StartAndFollow(2, 0);
  form->Render();
  TrayIcon& t = *form->Tray();
  const std::pair<const char*, const char*> items[] = {
      {"PmRestore", "ウィンドウ表示：新規カセット"},
      {"PmPrev", "前の曲へ：曲2"},
      {"PmPlayAndStop", "一時停止：曲3"},
      {"PmNext", "次の曲へ：曲4"},
      {"PmShuffle", "セパレートシャッフル：ﾗｽﾄまでの7曲"},
      {"PmSetup", "TOVELAの設定"},
      {"PmSendTo", "再生曲を別のカセットにも収録"},
      {"PmOpen", "カセット交換"},
      {"PmExit", "TOVLA終了"},
  };
  QStringList order;
  for (QAction* a : t.PmTray->actions())
    if (!a->isSeparator()) order << a->objectName();
  EXPECT_EQ(order, (QStringList{"PmRestore", "PmPrev", "PmPlayAndStop", "PmNext", "PmShuffle",
                                "PmSetup", "PmSendTo", "PmOpen", "PmExit"}));
  for (auto [name, caption] : items) EXPECT_EQ(t.Item(name)->text().toStdString(), caption) << name;
  EXPECT_TRUE(t.Item("PmSendTo")->isVisible());
  EXPECT_EQ(t.Tip().toStdString(), "曲3");

  // Stopped: the send item goes.
  jb.StopAndReset();
  form->Render();
  EXPECT_FALSE(t.Item("PmSendTo")->isVisible());
  EXPECT_EQ(t.Item("PmPlayAndStop")->text().toStdString(), "再　生：曲3");
  EXPECT_EQ(t.Tip().toStdString(), "TOVELA");

  // The settings item opens the dialog; the exit item closes the window.
  t.Item("PmSetup")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(setupShown, 1);
}

// A title's "&" is shown as it is, no shortcut mark, in the tray and in the history menu.
TEST_F(Forms, AnAmpersandInATitleOrACassetteNameShowsAsItIs) {
  start();
  cassette().appendSong({"/m/r.mid", "Rock & Roll"});
  cassette().setFileName("/m/A&B.cas");
  settings().history[0] = "/m/A&B.cas";
  settings().historyCount = 1;
  jb.Select(0);
  jb.playback().StartAndFollow(0, 0);
  form->Render();
  TrayIcon& t = *form->Tray();
  EXPECT_EQ(t.Item("PmRestore")->text().toStdString(), "ウィンドウ表示：A&&B.cas");
  EXPECT_EQ(t.Item("PmPlayAndStop")->text().toStdString(), "一時停止：Rock && Roll");
  EXPECT_EQ(form->Item("MmFileHistory1")->text().toStdString(), "/m/A&&B.cas");
}

// The play method marks follow the method; one no item stands for leaves them as they were.
TEST_F(Forms, APlayMethodOutsideTheMenusItemsChangesNoMark) {
  start();
  const char* items[] = {"MmSetupPlayCountinue", "MmSetupPlayRepeat", "MmSetupPlayStop"};
  auto marks = [&] {
    std::vector<bool> m;
    for (const char* name : items) m.push_back(form->Item(name)->isChecked());
    return m;
  };
  for (int method : {1, 7, -1, 2, 3}) {
    SCOPED_TRACE(method);
    ui().playMethod = method;
    form->Render();
    const int shown = method == 1 || method == 7 || method == -1 ? 1 : 2;
    EXPECT_EQ(marks(), (std::vector<bool>{shown == 0, shown == 1, shown == 2}));
  }
}

TEST_F(Forms, TheIconIgnoresTheMouseWhileACharacterDialogWaits) {
  start();
  form->show();
  TrayIcon& t = *form->Tray();
  companion().pending = true;
  t.RightClick();
  EXPECT_FALSE(t.PmTray->isVisible());
  form->hide();
  t.DoubleClick();
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  companion().pending = false;
  t.DoubleClick();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(Forms, WithoutANotificationAreaMinimisingKeepsTheWindow) {
  ASSERT_FALSE(TrayIcon::Available());  // the offscreen platform has none
  start();
  form->show();
  form->showMinimized();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Tray()->Shown());
}

// The about box as a user reads it: the program's kind on two lines, then its name with the
// version on one line, all inside the frame around the texts; the icon left of that frame; OK
// in the bottom right corner below it; the character's picture on the box's own background.
TEST(AboutBox, CaptionSizeTextsFontsIconAndPictureAsTheyShow) {
  TestApp();
  TVersionForm box;
  EXPECT_EQ(box.windowTitle().toStdString(), "TOVELAバージョン情報");
  EXPECT_TRUE(box.isModal());
  EXPECT_EQ(box.size(), QSize(332, 248));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  box.show();
  const QFrame* frame = box.findChild<QFrame*>("Bevel2");
  ASSERT_NE(frame, nullptr);
  const struct {
    QLabel* label;
    const char* text;
    int pixels;
  } labels[] = {
      {box.Label1, "カセットテープﾟ再生式", 15},
      {box.Label10, "マルチメディアプレーヤ", 15},
      {box.Label8, "TOVELA Ver", 16},
      {box.LbVersion, "2.0010", 16},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(l.label->text().toStdString(), l.text);
    EXPECT_TRUE(l.label->font().bold());
    EXPECT_EQ(l.label->font().pixelSize(), l.pixels);
    EXPECT_TRUE(l.label->isVisible()) << l.text;
    EXPECT_TRUE(frame->geometry().contains(l.label->geometry())) << l.text;
  }
  // Top to bottom; the version stands right after the name, on its line.
  EXPECT_LT(box.Label1->y(), box.Label10->y());
  EXPECT_LT(box.Label10->y(), box.Label8->y());
  EXPECT_EQ(box.LbVersion->y(), box.Label8->y());
  EXPECT_GT(box.LbVersion->x(), box.Label8->geometry().right());
  // The icon, whole, left of the frame; OK below the frame at the right.
  EXPECT_EQ(box.Image1->size(), QSize(32, 32));
  EXPECT_FALSE(box.Image1->pixmap().isNull());
  EXPECT_LT(box.Image1->geometry().right(), frame->x());
  EXPECT_TRUE(box.rect().contains(box.Image1->geometry()));
  EXPECT_EQ(box.BitBtn1->text().toStdString(), "OK");
  EXPECT_EQ(box.BitBtn1->size(), QSize(75, 25));
  EXPECT_TRUE(box.rect().contains(box.BitBtn1->geometry()));
  EXPECT_GT(box.BitBtn1->y(), frame->geometry().bottom());
  EXPECT_GT(box.BitBtn1->x(), box.width() / 2);
  ExpectNoCutText(&box);

  // The picture on the box's own background: no purple key left, the background where it was.
  const QImage shot = box.grab().toImage();
  const QColor background = box.palette().color(box.backgroundRole());
  const QRect picture = TVersionForm::kPonkichi;
  int backgroundPixels = 0, picturePixels = 0;
  for (int y = picture.top(); y <= picture.bottom(); ++y)
    for (int x = picture.left(); x <= picture.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      EXPECT_FALSE(c.red() == 128 && c.green() == 0 && c.blue() == 128) << x << "," << y;
      (c.rgb() == background.rgb() ? backgroundPixels : picturePixels)++;
    }
  EXPECT_GT(backgroundPixels, 100);
  EXPECT_GT(picturePixels, 100);

  // OK closes.
  box.BitBtn1->click();
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace tovela::fakes
