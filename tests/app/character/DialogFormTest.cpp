// SPDX-License-Identifier: MIT
// The character's dialog as a Qt form: its design, the layout of every text it says, the
// answer button against the close box, the angry stage and its undoing, modal and modeless
// showing; and the main window's menu item and lock.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "CompanionFakes.h"
#include "QtApp.h"
#include "app/DialogForm.h"
#include "app/MainForm.h"
#include "app/TrayIcon.h"
#include "cassette/Handoff.h"
#include "link/DisplayLink.h"

namespace tovela::fakes {
namespace {

// Runs a check on every showing of a widget, once its event loop is running.
class OnShow : public QObject {
 public:
  OnShow(QWidget* w, std::function<void()> f) : f_(std::move(f)) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { f_(); });
    return false;
  }

 private:
  std::function<void()> f_;
};

struct DialogFormTest : ::testing::Test, FakeCore<> {
  std::unique_ptr<TDialogForm> form;
  FakeHost host;
  Companion& pon = jb.character();

  void SetUp() override {
    TestApp();
    form = std::make_unique<TDialogForm>(pon);
    pon.attach(form.get(), &host);
  }
  void TearDown() override { pon.attach(nullptr, nullptr); }

  QColor face() const { return QApplication::palette().color(QPalette::Button); }
  // Every text line lies inside the window, clear of the answer button, which lies inside too.
  void expectTidy(const std::string& what) {
    SCOPED_TRACE(what);
    const QRect client = form->rect();
    const QRect button = form->BtRes->geometry();
    EXPECT_TRUE(client.contains(button))
        << button.x() << "," << button.y() << " in " << client.width() << "x" << client.height();
    for (QLabel* label : form->Text) {
      if (label->text().isEmpty()) continue;
      const QRect r = label->geometry();
      EXPECT_LE(r.right(), client.right() - 4) << label->text().toStdString();
      EXPECT_LE(r.bottom(), button.top()) << label->text().toStdString();
      EXPECT_GE(r.width(), label->sizeHint().width()) << label->text().toStdString();
    }
    EXPECT_GE(button.width(), form->BtRes->sizeHint().width() - 8)
        << form->BtRes->text().toStdString();
  }
  // How far the answer button stands from the window's bottom right corner.
  QPoint cornerGap() const {
    const QRect button = form->BtRes->geometry();
    return {form->width() - button.right(), form->height() - button.bottom()};
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (QLabel* l : form->Text) out.push_back(l->text().toStdString());
    return out;
  }
};

TEST_F(DialogFormTest, DesignState) {
  EXPECT_EQ(form->windowTitle(), "TOVELA ポンキチくんです！");
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  // The picture in the top left corner; the lines right of it, one under the other.
  EXPECT_EQ(form->PbPonkichi->size(), QSize(45, 31));
  EXPECT_TRUE(form->rect().contains(form->PbPonkichi->geometry()));
  EXPECT_EQ(lines(), (std::vector<std::string>{"こんにちは！", "ぼくの名前はポンキチ。",
                                               "よろしく。", "Text4", "Text5", "Text6"}));
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    const QRect line = form->Text[j]->geometry();
    EXPECT_GT(line.left(), form->PbPonkichi->geometry().right());
    EXPECT_EQ(line.left(), form->Text[0]->x());
    if (j == 0) {
      EXPECT_EQ(line.top(), form->PbPonkichi->y());
    } else {
      EXPECT_GT(line.top(), form->Text[j - 1]->geometry().bottom());
    }
    EXPECT_EQ(form->Text[j]->font().pixelSize(), 16);
  }
  EXPECT_EQ(form->BtRes->size(), QSize(76, 25));
  EXPECT_TRUE(form->rect().contains(form->BtRes->geometry()));
  EXPECT_EQ(form->BtRes->text(), "こちらこそ。");
  EXPECT_EQ(form->BtRes->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  EXPECT_EQ(form->Text[0]->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form->Background(), face());
  EXPECT_FALSE(form->testAttribute(Qt::WA_QuitOnClose));
  // The picture is drawn: its black outline shows on the window's colour.
  const QImage picture = form->PbPonkichi->grab().toImage();
  int outline = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      outline += picture.pixelColor(x, y) == QColor(Qt::black);
  EXPECT_GT(outline, 40);
}

TEST_F(DialogFormTest, TheGreetingAndOtherTextsSizeTheWindow) {
  form->ResetCharacterGreeting();
  EXPECT_EQ(lines(), (std::vector<std::string>{"こんにちは！", "ぼくの名前はポンキチ。",
                                               "よろしく。", "", "", ""}));
  EXPECT_EQ(form->BtRes->text(), "こちらこそ");
  // 157 high with its frame: 130 inside (the window may be wider than the design to hold the
  // longest line). The button keeps its place against the bottom right corner whatever the
  // window's size.
  EXPECT_EQ(form->height(), 130);
  EXPECT_GE(form->width(), 232);
  const QPoint corner = cornerGap();
  expectTidy("greeting");

  form->SetCharacterText("助けて！-　");
  EXPECT_EQ(form->height(), 132 - 27);
  EXPECT_EQ(cornerGap(), corner);
  EXPECT_EQ(form->BtRes->text(), "こちらこそ");  // the text leaves the button alone

  // Eleven double-byte characters on one line: the window widens rather than cut them.
  form->SetCharacterText("ちょっと！聞いてんの？無視するな～～！");
  EXPECT_EQ(form->Text[0]->text(), "ちょっと！聞いてんの？");
  expectTidy("a full line");
  EXPECT_EQ(cornerGap(), corner);

  // A 22-byte line followed by "-" leaves an empty line that does not count: the line after
  // it still lies above the button.
  form->SetCharacterText("何ゆ～てんねん。-ぼくそんなんいらんわ。-まだまだがんばんで！");
  EXPECT_EQ(lines(), (std::vector<std::string>{"何ゆ～てんねん。", "ぼくそんなんいらんわ。", "",
                                               "まだまだがんばんで！", "", ""}));
  EXPECT_EQ(form->height(), 4 * 25 + 82 - 27);
  EXPECT_EQ(cornerGap(), corner);
  expectTidy("an empty line inside");
}

TEST_F(DialogFormTest, EveryTextTheCharacterSaysFitsItsDialog) {
  cassette().replace({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}, {"/m/c.mid", "c"}});
  jb.PlayOrResume();
  int shown = 0;
  OnShow watch(form.get(), [&] {
    ++shown;
    expectTidy(form->BtRes->text().toStdString());
    if (form->isVisible()) form->BtResClick();
  });
  companion().enabled = true;
  for (int v = 0; v < 17; ++v) pon.Chatter(v);
  for (int v = 0; v < 5; ++v) pon.Replay(v);
  for (int v = 0; v < 5; ++v) pon.SkipRemark(v);
  for (int v = 0; v < 5; ++v) {
    pon.StopSituation(v);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(form->isVisible()) << v;
  }
  for (int v = 0; v < 5; ++v) pon.WindowLock(v);
  for (int v = 0; v < 11; ++v) pon.HelpSetupAbout(v);
  for (int v = 0; v < 6; ++v) {
    prompts.answers = {Answer::Yes};
    pon.GoesHome(v);
  }
  for (int v : {6, 7}) {
    companion().enabled = true;
    pon.GoesHome(v);
  }
  for (int v = 0; v < 7; ++v) pon.ShuffleSituation(v);
  for (int v = 0; v < 2; ++v) jb.ToggleCharacter();
  EXPECT_EQ(shown, 17 + 5 + 5 + 5 + 5 + 11 + 6 + 2 + 7 + 2);
  // The ladder's texts, on a dialog left hidden and pending.
  host.running = false;
  companion().pending = true;
  for (int k = 1; k <= 9; ++k) {
    random.values = {99};
    pon.CharacterTurn();
    if (k % 2 == 0 && k < 8) expectTidy("ladder " + std::to_string(k));
  }
  EXPECT_TRUE(form->angry());
}

TEST_F(DialogFormTest, TheAnswerButtonAnswersTheCloseBoxDoesNot) {
  companion().pending = true;
  {
    OnShow answer(form.get(), [&] { form->BtRes->click(); });
    form->ShowModal();
  }
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(jb.companion().pending);

  companion().pending = true;
  {
    OnShow closeBox(form.get(), [&] { form->close(); });
    form->ShowModal();
  }
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(jb.companion().pending);

  // Escape neither answers nor dismisses it.
  bool stillOpen = false;
  {
    OnShow escape(form.get(), [&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &press);
      QApplication::processEvents();
      stillOpen = form->isVisible();
      form->BtRes->click();
    });
    form->ShowModal();
  }
  EXPECT_TRUE(stillOpen);
}

TEST_F(DialogFormTest, TheAngryStageIsUndoneByAnyClose) {
  form->SetCharacterText("無・視・す・る・な！-(｀ヘ´) プンプン。");
  const QSize textSize = form->size();
  form->ShowModeless();
  ASSERT_TRUE(form->isVisible());
  form->Enrage();
  EXPECT_TRUE(form->isVisible());  // changing its frame did not hide it
  EXPECT_EQ(form->Background(), QColor(Qt::red));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
  // The picture's purple surround takes the red.
  const QImage picture = form->PbPonkichi->grab().toImage();
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red));

  form->close();
  EXPECT_FALSE(form->angry());
  EXPECT_EQ(form->Background(), face());
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(form->PbPonkichi->grab().toImage().pixelColor(0, 0), face());
  // From the first close on, the fixed dialog frame at the text's size.
  EXPECT_TRUE(form->fixedFrame());
  EXPECT_EQ(form->minimumSize(), textSize);
  EXPECT_EQ(form->maximumSize(), textSize);
}

TEST_F(DialogFormTest, TheAngryStageOfAModalDialogKeepsItsLoop) {
  bool stillOpen = false;
  OnShow watch(form.get(), [&] {
    form->Enrage();
    QApplication::processEvents();
    stillOpen = form->isVisible() && form->isModal();
    form->BtResClick();
  });
  form->ShowModal();
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(form->angry());
}

TEST_F(DialogFormTest, ModelessShowingReturnsAtOnceAndCannotTurnModal) {
  form->ShowModeless();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  form->ShowModal();  // returns at once: it is already on screen
  EXPECT_TRUE(form->isVisible());
  form->HideDialog();
  EXPECT_FALSE(form->isVisible());
}

// --- the main window's part ---

struct MainWindowCharacter : DialogFormTest {
  std::unique_ptr<TMainForm> main;
  void SetUp() override {
    DialogFormTest::SetUp();
    form.reset();
    main = std::make_unique<TMainForm>(jb);
    main->StartUp({}, false);
    main->CreateDialogForm();
  }
  void TearDown() override { main.reset(); }
};

TEST_F(MainWindowCharacter, TheHelpMenuItemSwitchesTheCharacter) {
  TDialogForm* dialog = main->DialogForm();
  ASSERT_NE(dialog, nullptr);
  QAction* item = main->Item("MmHelpPonkichi");
  std::string said;
  OnShow watch(dialog, [&] {
    said = dialog->BtRes->text().toStdString();
    dialog->close();  // the close box: pending
  });
  item->trigger();
  EXPECT_EQ(said, "遊ぶ");
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(jb.companion().pending);
  // Pending: the item shows the greeting and its check stays.
  item->trigger();
  EXPECT_EQ(said, "こちらこそ");
  EXPECT_TRUE(item->isChecked());
}

TEST_F(MainWindowCharacter, TheLockRunsThirtySecondsAndKeepsTheWindowOnTop) {
  OnShow watch(main->DialogForm(), [&] { main->DialogForm()->BtResClick(); });
  jb.character().WindowLock(0);
  main->Render();
  // The window's requests run once the command has returned.
  WaitWithEvents([&] { return main->isVisible(); }, 1s);
  EXPECT_TRUE(main->CasTimer.isActive());
  EXPECT_EQ(main->CasTimer.interval(), 30000);
  EXPECT_TRUE(main->CasTimer.isSingleShot());
  EXPECT_TRUE(main->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(jb.character().locked());
  // The timer's own timeout ends the lock.
  main->CasTimer.start(1);
  WaitWithEvents([&] { return !jb.character().locked(); }, 2s);
  EXPECT_FALSE(main->CasTimer.isActive());
  EXPECT_FALSE(jb.character().locked());
}

// Without a notification area the window stays in the taskbar; during the lock it cannot be
// minimised there either.
TEST_F(MainWindowCharacter, WithoutANotificationAreaTheLockStillKeepsTheWindowUp) {
  ASSERT_FALSE(TrayIcon::Available());  // the offscreen platform has none
  main->show();
  main->CasTimer.start();
  main->showMinimized();
  WaitWithEvents([&] { return !main->isMinimized(); }, 2s);
  EXPECT_FALSE(main->isMinimized());
  EXPECT_TRUE(main->isVisible());
  main->CasTimer.stop();
  main->showMinimized();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(main->isMinimized());  // no lock: it stays minimised
}

TEST_F(MainWindowCharacter, TheFakeCrashClosesThroughTheCloseQueryAndLosesNothing) {
  main->show();
  cassette().replace({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}});
  cassette().setModified(true);
  prompts.answers = {Answer::Ok, Answer::Cancel};  // the crash message, then the exit question
  main->Run([&] { jb.character().FakeCrash(); });
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA セキュリティシステム");
  EXPECT_EQ(prompts.messages[1].title, "TOVELA 終了");
  // Cancelled: the program goes on with the cassette as it was.
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.cassette().count(), 2);
}

// The character's dialog waits in its own event loop: the window's timer keeps ticking under
// it, so songs play on and end, each end climbs the ladder, what plays is shown at once, and
// a later copy's hand-off is taken. (A timer never fires inside its own handler: the ticks
// run from the event queue.)
TEST_F(MainWindowCharacter, UnderTheCharactersDialogSongsPlayOnAndHandOffsAreTaken) {
  main->show();
  for (int i = 1; i <= 8; ++i) {
    const std::string path = "/m/s" + std::to_string(i) + ".mid";
    cassette().appendSong({path, "Song " + std::to_string(i)});
    player.lengths[path] = 300;
  }
  settings().mirusuke = true;
  companion().enabled = true;
  // The songs' time: the fake player moves on as real time passes.
  QTimer songTime;
  QObject::connect(&songTime, &QTimer::timeout, [&] { player.advance(20); });
  songTime.start(20);
  std::vector<int> ladder;
  std::vector<std::string> mismatches;
  std::size_t handedOverAt = 0;
  OnShow watch(main->DialogForm(), [&] {
    TDialogForm* dialog = main->DialogForm();
    // Five songs end while the dialog waits.
    const int first = jb.cassette().current();
    WaitWithEvents(
        [&] {
          if (ladder.empty() || ladder.back() != jb.character().ignoreCount())
            ladder.push_back(jb.character().ignoreCount());
          // What plays is what the window, the tray tip and the display link show.
          const auto link = link::ReadDisplayLink(jb.paths().iniFile);
          const std::string title = jb.cassette().song(jb.cassette().current()).title;
          if (main->windowIconText().toStdString() != title || !link || link->playSong != title)
            mismatches.push_back(title);
          return jb.cassette().current() >= first + 5;
        },
        10s);
    // A later copy hands a song over while the dialog still waits.
    const int count = jb.cassette().count();
    GiveHandoff(jb.paths(), {"/m/handed.mid"});
    if (WaitWithEvents([&] { return jb.cassette().count() > count; }, 5s))
      handedOverAt = static_cast<std::size_t>(jb.cassette().count());
    dialog->BtResClick();
  });
  random.values.assign({0, 100, 0});  // chatter, modal
  main->Run([&] { jb.PlayOrResume(); });
  ASSERT_TRUE(
      WaitWithEvents([&] { return !ladder.empty() && !main->DialogForm()->isVisible(); }, 20s));
  songTime.stop();
  // Each end climbed one step (a song may end while its own check has not looked yet).
  EXPECT_GE(ladder.back(), 5);
  for (std::size_t k = 1; k < ladder.size(); ++k) EXPECT_LE(ladder[k] - ladder[k - 1], 1);
  EXPECT_EQ(handedOverAt, 9u);
  EXPECT_EQ(jb.cassette().song(8).path, "/m/handed.mid");
  // The checks run between passes: never a stale title anywhere.
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " stale, first " << mismatches.front();
}

// The tenth step under an outer situation's dialog: the character goes home and the window
// closes as the exit command, inside that turn; the outer shuffle never runs, so no question
// asks to save a change the user did not make.
TEST_F(MainWindowCharacter, TheTenthStepClosesBeforeTheOuterShuffle) {
  main->show();
  for (int i = 1; i <= 14; ++i) {
    const std::string path = "/m/s" + std::to_string(i) + ".mid";
    cassette().appendSong({path, "Song " + std::to_string(i)});
    player.lengths[path] = 200;
  }
  cassette().setFileName(dir.file("テープ.cas"));  // a named cassette: its exit asks nothing
  cassette().setModified(false);
  companion().enabled = true;
  std::vector<std::string> order;
  for (const Song& song : jb.cassette().songs()) order.push_back(song.path);
  QTimer songTime;
  QObject::connect(&songTime, &QTimer::timeout, [&] { player.advance(20); });
  songTime.start(20);
  random.values.assign({0, 0, 0});  // the shuffle situation, its dialog left open
  main->Run([&] { jb.PlayOrResume(); });
  ASSERT_TRUE(WaitWithEvents([&] { return main->closedForGood(); }, 20s));
  songTime.stop();
  EXPECT_EQ(jb.character().ignoreCount(), 10);
  std::vector<std::string> now;
  for (const Song& song : jb.cassette().songs()) now.push_back(song.path);
  EXPECT_EQ(now, order);
  EXPECT_FALSE(jb.cassette().modified());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA ナレーションシステム");
}

}  // namespace
}  // namespace tovela::fakes
