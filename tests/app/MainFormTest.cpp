// SPDX-License-Identifier: MIT
// The main window's wiring: menus, captions, shortcuts, enabled states, the lists and marks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "MainWindowFixture.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "editing/ListDisplay.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

struct Window : MainWindowFixture {
  QAction* item(const char* name) {
    QAction* a = form->Item(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Where a widget lies in the window.
  QRect inWindow(QWidget* w) const { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); }
  // The hint that shows when the mouse rests on a widget ("" when none shows).
  static std::string hoverHint(QWidget* w) {
    const QPoint at = w->rect().center();
    QHelpEvent rest(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &rest);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  }
  // Count of clearly green pixels in one row of a list.
  int greenIn(QListView* list, int row) {
    list->resize(240, 200);
    QImage img = list->viewport()->grab().toImage();
    QRect r = list->visualRect(list->model()->index(row, 0));
    int n = 0;
    for (int y = std::max(0, r.top()); y <= r.bottom(); ++y)
      for (int x = r.left(); x < r.left() + 18; ++x) {
        QColor c = img.pixelColor(x, y);
        if (c.green() > 120 && c.red() < 80 && c.blue() < 80) ++n;
      }
    return n;
  }
};

TEST_F(Window, MenusHaveTheirCaptionsKeysAndFirstStates) {
  struct Row {
    const char* name;
    const char* caption;
    QKeySequence key;
    bool enabled;
  };
  const Row rows[] = {
      {"MmFileNew", "カセットの新規作成(&N)", {}, true},
      {"MmFileOpen", "カセットファイルを開く(&O)", {}, true},
      {"MmFileSave", "カセットの上書き保存(&S)", {}, false},
      {"MmFileSaveAs", "カセットに名前を付けて保存(&A)", {}, false},
      {"MmFileChange", "相対パスに変換", {}, false},  // hidden: nothing to convert
      {"MmFileHistory", "カセット履歴(&H)", {}, true},
      {"MmFileHistory1", "(なし)", {}, false},
      {"MmFileExit", "TOVELAの終了(&X)", {}, true},
      {"MmEditUndo", "元に戻す(&U)", {}, false},
      {"MmEditAdd", "カセットに曲を収録(&A)", {}, true},
      {"MmEditAddFile", "曲ファイル(&F)", QKeySequence(Qt::Key_Insert), true},
      {"MmEditAddCas", "別のカセットの中身全部(&C)", {}, true},
      {"MmEditDel", "カセットから曲を削除(&D)", QKeySequence(Qt::Key_Delete), true},
      {"MmEditRandom", "ランダムシャッフル(&R)", {}, true},
      {"MmEditRandomFull", "フルシャッフル(&F)", {}, true},
      {"MmEditRandomSeparate", "セパレートシャッフル(&S)", QKeySequence(Qt::CTRL | Qt::Key_S),
       true},
      {"MmEditSort", "曲を名前順に並べる(&S)", {}, true},
      {"MmEditClear", "カセットのクリア(&C)", {}, true},
      {"MmSetupTovela", "TOVELAの設定(&S)", {}, true},
      {"MmSetupPlay", "再生方法(&P)", {}, true},
      {"MmSetupPlayCountinue", "連続再生(&C)", {}, true},
      {"MmSetupPlayRepeat", "１曲リピート(&R)", {}, true},
      {"MmSetupPlayStop", "１曲停止(&S)", {}, true},
      {"MmSetupView", "表示方法(&V)", {}, true},
      // The window state refresh names the path view after the first song's path.
      {"MmSetupViewPath", "絶対パス(&P)", {}, true},
      {"MmSetupViewFile", "曲名(&F)", {}, true},
      {"MmHelpContents", "目次(&C)", {}, true},
      {"MmHelpAbout", "バージョン情報(&A)", {}, true},
      {"MmHelpPonkichi", "ポンキチ君登場！", {}, true},
      {"PmPlay", "再生", {}, true},
      {"PmRename", "リストに表示される曲名を変更", QKeySequence(Qt::Key_F2), false},  // path view
      {"PmExport", "別のカセットにも収録", QKeySequence(Qt::SHIFT | Qt::Key_Insert), true},
      {"PmExplorer", "エクスプローラで開く", {}, true},
      {"PmOpenApp", "関連付けされたアプリケーションで開く", {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QAction* a = item(r.name);
    if (!a) continue;
    EXPECT_EQ(a->text().toStdString(), r.caption);
    EXPECT_EQ(a->shortcut(), r.key);
    EXPECT_EQ(a->isEnabled(), r.enabled);
  }
  EXPECT_EQ(item("PmDelete")->text().toStdString(), "カセットから削除\tDel");
  EXPECT_TRUE(item("MmSetupPlayCountinue")->isChecked());
  EXPECT_TRUE(item("MmSetupViewPath")->isChecked());
  EXPECT_FALSE(item("MmHelpPonkichi")->isChecked());
  EXPECT_FALSE(item("MmFileHistory2")->isVisible());
  EXPECT_FALSE(item("MmFileChange")->isVisible());  // nothing to convert
  EXPECT_FALSE(item("PmRename")->isVisible());      // path view
  QStringList tops;
  for (QAction* a : form->menuBar()->actions()) tops << a->text();
  EXPECT_EQ(tops, (QStringList{"ファイル(&F)", "編集(&E)", "設定(&S)", "ヘルプ(&H)"}));
}

// A damaged size or place in the settings file never makes a window larger than the screens
// or puts it where no screen is.
TEST_F(Window, ASavedGeometryIsKeptOnTheScreens) {
  const QRect screens = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* keys;
  } cases[] = {{"Width=1000000\r\nHeight=1000000\r\n"}, {"Left=-50000\r\nTop=90000\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::writeFileAtomic(jb.paths().iniFile, std::string("[VIEW]\r\n") + c.keys);
    TMainForm window(jb);
    window.StartUp({}, false);
    EXPECT_TRUE(screens.contains(window.geometry()))
        << window.geometry().width() << "x" << window.geometry().height();
  }
}

// The speed buttons as a user meets them: one row, left to right in the design's order with
// none over another, each with its picture and the hint that shows when the mouse rests on it;
// shrinking the window stops at the design's smallest size, where every button still shows
// whole.
TEST_F(Window, SpeedButtonsShowInOrderWithTheirHintsAndStayWholeWhenShrunk) {
  const char* names[] = {"SbNew",  "SbAdd",  "SbOpen", "SbSave",    "SbPlay",
                         "SbStop", "SbNext", "SbPrev", "SbShuffle", "SbDelete"};
  const char* hints[] = {"ｶｾｯﾄの新規作成", "ｶｾｯﾄに曲を収録", "ｶｾｯﾄﾌｧｲﾙを開く", "ｶｾｯﾄの上書き保存",
                         "再生",           "停止",           "次の曲へ",       "前の曲へ",
                         "ﾌﾙｼｬｯﾌﾙ",        "ｶｾｯﾄから削除"};
  form->show();
  QRect before;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(names[i]);
    QToolButton* b = form->Button(names[i]);
    EXPECT_EQ(hoverHint(b), hints[i]);
    EXPECT_EQ(b->size(), QSize(23, 22));
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_TRUE(b->isVisible());
    const QRect at = inWindow(b);
    if (i > 0) {
      EXPECT_GT(at.left(), before.right());  // right of the one before, not over it
      EXPECT_EQ(at.top(), before.top());     // on the same row
    }
    before = at;
    EXPECT_EQ(b->isEnabled(), i != 3);
  }
  form->resize(1, 1);
  EXPECT_EQ(form->size(), QSize(252, 125));
  for (const char* name : names)
    EXPECT_TRUE(form->rect().contains(inWindow(form->Button(name)))) << name;
  EXPECT_EQ(form->TbPosition->minimum(), 0);
  EXPECT_EQ(form->TbPosition->maximum(), 100);
  EXPECT_EQ(form->Timer.interval(), 50);
  EXPECT_TRUE(form->Timer.isActive());
  EXPECT_TRUE(form->AutoSaveTimer.isActive());
  EXPECT_FALSE(form->CasTimer.isActive());
}

TEST_F(Window, OpenedCassetteShowsItsNameSongsAndHistory) {
  std::string f = dir.write("テープ.cas", "");
  fs::writeTextLines(f, {"/m/一.mid", "/m/二.mid", "1", "0", "---", "いち", "に", "---", "4"});
  prompts.openResults = {{f}};
  form->Run([&] { jb.OpenCassetteFile(); });
  EXPECT_EQ(form->windowTitle().toStdString(), "TOVELA - テープ.cas");
  EXPECT_EQ(form->LbPath->model()->rowCount(), 2);
  EXPECT_EQ(form->LbPath->model()->index(0, 0).data().toString().toStdString(), "/m/一.mid");
  EXPECT_EQ(form->LbFile->model()->index(1, 0).data().toString().toStdString(), "に");
  EXPECT_EQ(form->LbPath->currentIndex().row(), 1);
  EXPECT_EQ(item("MmFileHistory1")->text().toStdString(), f);
  EXPECT_TRUE(item("MmFileHistory1")->isEnabled());
  EXPECT_TRUE(item("MmFileSaveAs")->isEnabled());
  EXPECT_FALSE(item("MmFileSave")->isEnabled());

  cassette().setModified(true);
  form->Run([] {});
  EXPECT_EQ(form->windowTitle().toStdString(), "TOVELA - （更新）テープ.cas");
  EXPECT_TRUE(item("MmFileSave")->isEnabled());
  EXPECT_TRUE(form->Button("SbSave")->isEnabled());
}

TEST_F(Window, ViewCommandsSwitchTheShownList) {
  form->show();
  item("MmSetupViewFile")->trigger();
  EXPECT_TRUE(form->LbFile->isVisible());
  EXPECT_FALSE(form->LbPath->isVisible());
  EXPECT_TRUE(item("MmSetupViewFile")->isChecked());
  EXPECT_TRUE(item("PmRename")->isVisible());
  EXPECT_FALSE(jb.settings().pathView);
  item("MmSetupViewPath")->trigger();
  EXPECT_TRUE(form->LbPath->isVisible());
  EXPECT_FALSE(item("PmRename")->isVisible());
}

TEST_F(Window, PlayMarkFollowsThePlayState) {
  addSongs({{"/m/a.mid", "A"}, {"/m/b.mid", "B"}, {"/m/c.mid", "C"}});
  form->show();
  form->Render();
  EXPECT_EQ(greenIn(form->LbPath, 1), 0);
  playState().playing = true;
  cassette().setCurrent(1);
  form->Render();
  int play = greenIn(form->LbPath, 1);
  EXPECT_GT(play, 10);
  EXPECT_EQ(greenIn(form->LbPath, 0), 0);
  EXPECT_EQ(greenIn(form->LbPath, 2), 0);
  playState().paused = true;
  form->Render();
  int pause = greenIn(form->LbPath, 1);
  EXPECT_GT(pause, 10);
  EXPECT_NE(pause, play);  // a different picture
  // The title view shows the mark on the same row.
  item("MmSetupViewFile")->trigger();
  EXPECT_GT(greenIn(form->LbFile, 1), 10);
  playState() = {};
  form->Render();
  EXPECT_EQ(greenIn(form->LbFile, 1), 0);
}

// Rows are at least 12 pixels high and hold the list font's whole ascent and descent, so no
// glyph ("q", "g", "y") is cut by the next row.
TEST_F(Window, RowsHoldTheWholeHeightOfTheirFont) {
  addSongs({{"/m/qgy.mid", "qgy"}, {"/m/b.mid", "B"}});
  form->Render();
  const QRect first = form->LbPath->visualRect(form->LbPath->model()->index(0, 0));
  const QRect second = form->LbPath->visualRect(form->LbPath->model()->index(1, 0));
  const QFontMetrics fm(form->LbPath->font());
  EXPECT_GE(first.height(), 12);
  EXPECT_GE(first.height(), fm.ascent() + fm.descent());
  EXPECT_EQ(second.top() - first.top(), first.height());
}

TEST_F(Window, CloseIsRefusedOnCancelAndAcceptedAfterTheSave) {
  addSongs({{"/m/a.mid", "A"}});
  cassette().setFileName(dir.file("x.cas"));
  cassette().setModified(true);
  form->show();
  prompts.answers = {Answer::Cancel};
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  prompts.answers = {Answer::Yes};
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(fs::exists(dir.file("x.cas")));
  EXPECT_TRUE(fs::exists(jb.paths().iniFile));
}

TEST_F(Window, ExitItemClosesThroughTheCloseQuery) {
  form->show();
  item("MmFileExit")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
}

// The 50 ms timer rests while no tick can have anything to do, and wakes for whatever
// needs it: a command that starts play (the tick follows the song), a pause, the display
// link, and a later copy's hand-off, noticed through the watched settings file.
TEST_F(Window, TheTimerRestsWhileNothingNeedsItAndWakesForWhatDoes) {
  addSongs({{"/m/a.mid", "A"}, {"/m/b.mid", "B"}});
  // The first tick looks for a batch left before the watch began, then the timer rests.
  form->TimerTimer();
  EXPECT_FALSE(form->Timer.isActive());

  form->Button("SbPlay")->click();
  EXPECT_TRUE(form->Timer.isActive());
  player.advance(90000);
  form->TimerTimer();
  EXPECT_EQ(form->TbPosition->value(), 50);
  form->Button("SbStop")->click();  // paused: the song is still in play
  EXPECT_TRUE(form->Timer.isActive());
  form->Button("SbStop")->click();  // stopped
  EXPECT_FALSE(form->Timer.isActive());

  // The display link: the end of each command's pass publishes what it changed; no tick is
  // needed for it.
  settings().mirusuke = true;
  form->Run([&] { jb.SelectionChosen(); });
  EXPECT_EQ(IniFile::load(jb.paths().iniFile).readString("MIRUSUKE", "PlaySong", ""), "停止");
  EXPECT_FALSE(form->Timer.isActive());
  // A press in the display program changes the watched file: a tick takes it at once.
  IniFile::update(jb.paths().iniFile, [](IniFile& i) { i.writeInt("MIRUSUKE", "How", 2); });
  EXPECT_TRUE(WaitWithEvents([&] { return form->Item("MmSetupPlayStop")->isChecked(); }, 5s));
  settings().mirusuke = false;
  form->Run([] {});
  form->TimerTimer();
  EXPECT_FALSE(form->Timer.isActive());

  const std::string c = dir.write("c.wav", "");
  ASSERT_TRUE(GiveHandoff(jb.paths(), {c}));
  EXPECT_TRUE(WaitWithEvents([&] { return jb.cassette().count() == 3; }, 5s));
  ASSERT_EQ(jb.cassette().count(), 3);
  EXPECT_EQ(jb.cassette().song(2).path, c);
  EXPECT_TRUE(jb.cassette().modified());
  // The hand-off rewrote the settings file: one more tick looks, finds nothing and rests.
  EXPECT_TRUE(WaitWithEvents([&] { return !form->Timer.isActive(); }, 5s));
}

// An archive song's unpack runs on the window's thread before the song plays; between its
// blocks the window keeps painting and its timers run, so a slow disk never freezes it.
TEST_F(Window, AnUnpackBeforeASongKeepsTheWindowLive) {
  addSongs({{"*/m/pack.zip\\x.mid", "X"}});
  player.lengths["/m/x.mid"] = 1000;
  int fired = 0;
  QTimer other;
  QObject::connect(&other, &QTimer::timeout, [&] { ++fired; });
  other.start(5);
  PlaybackTestAccess::Steps(jb.playback()).extractArchiveSong =
      [&](const std::string&, std::string& temp) -> std::optional<std::string> {
    // A slow unpack: blocks until the window's other timer has run a few times.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (fired < 3 && std::chrono::steady_clock::now() < end) jb.KeepPainting();
    temp = "/m/x.mid";
    return temp;
  };
  form->Run([&] { jb.PlaySelected(); });
  EXPECT_GE(fired, 3);
  EXPECT_EQ(player.fileName(), "/m/x.mid");
}

// While a song plays and nothing else waits, the next tick comes when the bar can next move
// (the skip point is one of its percents) or, with the display link on, its time the next
// whole second: 50 ms at least, a second at most, and the 50 ms tick in the song's last
// second and after a command.
TEST_F(Window, APlayingSongIsTickedWhenTheBarCanNextMove) {
  addSongs({{"/m/short.mid", "S"}, {"/m/long.mid", "L"}});
  player.lengths["/m/short.mid"] = 10000;
  player.lengths["/m/long.mid"] = 180000;
  form->TimerTimer();
  struct Case {
    int row;
    std::int64_t at;  // ms played when the tick runs
    bool link;
    int interval;
  };
  for (const Case& c :
       {Case{0, 0, false, 100}, Case{0, 2520, false, 80}, Case{0, 2590, false, 50},
        Case{1, 0, false, 1000}, Case{1, 179500, false, 50}, Case{1, 3600, true, 400}}) {
    SCOPED_TRACE(c.row * 1000000 + c.at);
    settings().mirusuke = c.link;
    cassette().selectIn(ListView::Path, c.row);
    form->Run([&] { jb.PlaySelected(); });
    EXPECT_EQ(form->Timer.interval(), 50);  // after the command
    player.advance(c.at);
    form->TimerTimer();
    EXPECT_EQ(form->TbPosition->value(),
              static_cast<int>(c.at * 100 / player.lengths[jb.cassette().song(c.row).path]));
    EXPECT_TRUE(form->Timer.isActive());
    EXPECT_EQ(form->Timer.interval(), c.interval);
  }
  settings().mirusuke = false;
  form->Button("SbStop")->click();  // paused: nothing moves until the next command
  form->TimerTimer();
  EXPECT_EQ(form->Timer.interval(), 1000);
}

// A stream that ends before the length it reported (an MP3 whose length was a guess) is
// taken at once, though the tick was waiting for the bar's next percent.
TEST_F(Window, ASongThatEndsEarlyIsTakenWithoutWaitingForTheBar) {
  addSongs({{"/m/a.mp3", "A"}, {"/m/b.mp3", "B"}});
  cassette().selectIn(ListView::Path, 0);
  form->Run([&] { jb.PlaySelected(); });
  player.advance(3600);
  form->TimerTimer();
  ASSERT_EQ(form->Timer.interval(), 1000);
  player.endEarly();
  EXPECT_EQ(jb.cassette().current(), 0);
  QCoreApplication::processEvents();  // the engine's wake-up, posted to the window
  EXPECT_EQ(jb.cassette().current(), 1);
}

TEST_F(Window, HistoryMenuShowsTheEntriesInUse) {
  settings().historyCount = 2;
  settings().history[0] = "/a/one.cas";
  settings().history[1] = "/a/two.cas";
  form->Render();
  EXPECT_EQ(item("MmFileHistory2")->text().toStdString(), "/a/two.cas");
  EXPECT_TRUE(item("MmFileHistory2")->isVisible());
  EXPECT_FALSE(item("MmFileHistory3")->isVisible());
}

}  // namespace
}  // namespace tovela::fakes
