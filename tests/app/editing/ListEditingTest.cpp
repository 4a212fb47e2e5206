// SPDX-License-Identifier: MIT
// Editing in the main window: dragging rows, dropping files from a file manager, the rename
// box, the keys of the lists and the list's popup menu. Offscreen there is no real drag
// session, so the drag events are sent to the list's viewport directly; the drag data is
// the one the window itself builds.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "MainWindowFixture.h"
#include "Rendezvous.h"
#include "Wait.h"
#include "editing/Editing.h"
#include "model/CassetteCodec.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela::fakes {
namespace {

std::string str(const QString& s) { return s.toStdString(); }

struct ListEditing : MainWindowFixture {
  // Drops `folder`; its walk on the worker stops at its first title read until `rv` releases it.
  void dropHeldAtItsTitleReads(Rendezvous& rv, const std::string& folder) {
    jb.SetTitleReader([&rv](const std::string& p) {
      rv.block();
      return PathPart(p, PathPartKind::Name);
    });
    form->Run([&] { jb.DropFiles({folder}); });
    ASSERT_TRUE(rv.waitEntered());
  }

  void SetUp() override {
    MainWindowFixture::SetUp();
    form->resize(320, 400);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  void load(std::initializer_list<std::pair<std::string, std::string>> songs) {
    addSongs(songs);
    form->Render();
  }
  void titleView() { form->Item("MmSetupViewFile")->trigger(); }
  static QRect rowRect(QListView* list, int row) {
    return list->visualRect(list->model()->index(row, 0));
  }
  // A left click on a row, as the user selects a song.
  void click(QListView* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(list, row).center());
  }
  // Selects a row of the title list and presses F2 there.
  void pressF2On(int row) {
    click(form->LbFile, row);
    QTest::keyClick(form->LbFile, Qt::Key_F2);
  }
  std::string shownText(QListView* list, int row) {
    return str(list->model()->index(row, 0).data().toString());
  }
  std::string undoCaption() { return str(form->Item("MmEditUndo")->text()); }
  // Runs what the window left for the event loop (the scan of a drop).
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Enter, move and drop of a drag carrying `mime` on the list's viewport; whether the
  // list took the drag on entering it.
  bool dragOnto(QListView* list, const QMimeData* mime, QPoint enterAt, QPoint dropAt) {
    QDragEnterEvent enter(enterAt, Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(dropAt, Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(dropAt, Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    return enter.isAccepted();
  }
  // A drag of row `from` started with the left button, dropped at `dropAt`.
  void dragRow(QListView* list, int from, QPoint dropAt) {
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowRect(list, from).center());
    std::unique_ptr<QMimeData> mime(form->SongDragData(from));
    EXPECT_TRUE(dragOnto(list, mime.get(), rowRect(list, from).center(), dropAt));
  }
};

// --- drag reordering ---

struct DragCase {
  bool titles;
  int from, to, current;
  const char* order;  // the songs' letters afterwards
  int currentAfter;
};
void PrintTo(const DragCase& c, std::ostream* os) {
  *os << (c.titles ? "titles " : "paths ") << c.from << "->" << c.to << " current " << c.current;
}

class DragRows : public ListEditing, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragRows, MovesTheSongAndCurrentIndexFollowsIt) {
  const DragCase& c = GetParam();
  load({{"/m/A.mid", "a"},
        {"/m/B.mid", "b"},
        {"/m/C.mid", "c"},
        {"/m/D.mid", "d"},
        {"/m/E.mid", "e"}});
  cassette().setCurrent(c.current);
  if (c.titles) titleView();
  QListView* list = form->ShownList();
  dragRow(list, c.from, rowRect(list, c.to).center());

  std::string order, titleOrder;
  for (const Song& s : jb.cassette().songs()) {
    order += s.path[3];
    titleOrder += static_cast<char>(s.title[0] - 'a' + 'A');
  }
  EXPECT_EQ(order, c.order);
  EXPECT_EQ(titleOrder, c.order);  // paths and titles move together
  EXPECT_EQ(jb.cassette().current(), c.currentAfter);
  // The view shows the new order with the moved song selected.
  EXPECT_EQ(shownText(form->LbPath, c.to), "/m/" + std::string(1, c.order[c.to]) + ".mid");
  EXPECT_EQ(list->currentIndex().row(), c.to);
  EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(c.to, 0)));
  EXPECT_EQ(undoCaption(), kUndoMove);
  EXPECT_TRUE(form->Item("MmEditUndo")->isEnabled());
  EXPECT_NE(str(form->windowTitle()).find("（更新）"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DragRows,
    ::testing::Values(DragCase{false, 3, 0, 2, "DABCE", 3},  // the current song is pushed down
                      DragCase{false, 3, 0, 3, "DABCE", 0},  // the current song is the one dragged
                      DragCase{false, 0, 3, 1, "BCDAE", 0},  // the current song moves up
                      DragCase{false, 1, 4, 4, "ACDEB", 3},  // onto the last row
                      DragCase{true, 4, 1, -1, "AEBCD", -1}));

TEST_F(ListEditing, DropsThatMoveNothingTakeNoSnapshot) {
  load({{"/m/A.mid", "a"}, {"/m/B.mid", "b"}, {"/m/C.mid", "c"}});
  QListView* list = form->LbPath;
  const QRect last = rowRect(list, 2);
  ASSERT_LT(last.bottom() + 30, list->viewport()->height());
  dragRow(list, 1, QPoint(last.center().x(), last.bottom() + 20));  // below the last row
  dragRow(list, 1, rowRect(list, 1).center());                      // onto itself

  // A row dragged out of another copy of the program names a row of another cassette.
  std::unique_ptr<QMimeData> ours(form->SongDragData(0));
  QMimeData foreign;
  foreign.setData(ours->formats().first(), "1 2 0");
  EXPECT_FALSE(dragOnto(list, &foreign, rowRect(list, 0).center(), rowRect(list, 2).center()));

  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/A.mid", "/m/B.mid", "/m/C.mid"}));
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(undoCaption(), "元に戻す(&U)");
  EXPECT_FALSE(fs::exists(jb.paths().undoFile));
}

// --- files dropped from a file manager ---

class DroppedFiles : public ListEditing, public ::testing::WithParamInterface<bool> {
 protected:
  // The window itself, or the list's viewport.
  void drop(const QList<QUrl>& urls, bool onList, bool* accepted) {
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* target = onList ? form->LbPath->viewport() : static_cast<QWidget*>(form.get());
    const QPoint at = onList ? QPoint(20, 100) : QPoint(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent d(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &d);
    *accepted = enter.isAccepted() && d.isAccepted();
    settle();
    // The walk runs on a worker; its songs land on the window thread.
    ASSERT_TRUE(
        WaitUntil([&] { return !jb.WorkOut(); }, 10s, [] { QCoreApplication::processEvents(); }));
  }
};

TEST_P(DroppedFiles, AddSongsAndFolderContentsBehindTheCassette) {
  load({{"/m/old.mid", "old"}});
  cassette().setCurrent(0);
  const std::string song = dir.write("in/曲 一.mid", "x");
  const std::string wav = dir.write("in/b.wav", "x");
  dir.write("in/folder/z.mid", "x");
  dir.write("in/folder/c.mp3", "x");
  dir.write("in/folder/inner/d.mid", "x");
  dir.write("in/folder/notes.txt", "x");
  // The status text is painted while the scan runs.
  std::string duringScan;
  struct BusySpy : WindowPainter {
    TMainForm& form;
    std::string& duringScan;
    BusySpy(TMainForm& f, std::string& d) : form(f), duringScan(d) {}
    void KeepPainting() override { form.KeepPainting(); }
    void ShowBusy() override {
      form.ShowBusy();
      duringScan = str(form.StatusText->text());
    }
  } spy(*form, duringScan);
  jb.AttachPainter(&spy);

  bool accepted = false;
  drop({QUrl::fromLocalFile(QString::fromStdString(song)), QUrl("https://example.com/x.mid"),
        QUrl::fromLocalFile(QString::fromStdString(dir.file("in/folder"))),
        QUrl::fromLocalFile(QString::fromStdString(wav))},
       GetParam(), &accepted);
  jb.AttachPainter(form.get());

  EXPECT_TRUE(accepted);
  const std::string in = dir.file("in/");
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/m/old.mid", song, in + "folder/c.mp3", in + "folder/z.mid",
                                      in + "folder/inner/d.mid", wav}));
  EXPECT_EQ(titles().size(), paths().size());
  EXPECT_EQ(form->LbPath->model()->rowCount(), 6);
  EXPECT_EQ(shownText(form->LbPath, 1), song);
  EXPECT_EQ(jb.cassette().current(), 0);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(undoCaption(), kUndoAddDrop);
  EXPECT_EQ(duringScan, kDropStatus);
  EXPECT_NE(str(form->StatusText->text()), kDropStatus);
}

// The walk of a dropped folder runs on a worker: the window stays live, shows the drop's
// status, keeps a second drop for after the first one's songs have landed.
TEST_F(ListEditing, ADropsWalkLeavesTheWindowLiveAndASecondDropFollowsIt) {
  load({{"/m/old.mid", "old"}});
  for (int k = 0; k < 20; ++k) dir.write("in/" + std::to_string(100 + k) + ".mid", "x");
  const std::string later = dir.write("later/x.mid", "x");
  Rendezvous rv;
  ASSERT_NO_FATAL_FAILURE(dropHeldAtItsTitleReads(rv, dir.file("in")));
  settle();
  EXPECT_EQ(str(form->StatusText->text()), kDropStatus);
  EXPECT_EQ(form->LbPath->model()->rowCount(), 1);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(later))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(form.get(), &enter);
  QDropEvent d(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &d);
  EXPECT_TRUE(enter.isAccepted() && d.isAccepted());

  rv.release();
  ASSERT_TRUE(WaitUntil([&] { return jb.cassette().count() == 22 && !jb.WorkOut(); }, 10s,
                        [] { QCoreApplication::processEvents(); }));
  EXPECT_EQ(paths()[1], dir.file("in/100.mid"));
  EXPECT_EQ(paths().back(), later);
  EXPECT_EQ(form->LbPath->model()->rowCount(), 22);
  EXPECT_NE(str(form->StatusText->text()), kDropStatus);
  EXPECT_TRUE(prompts.messages.empty());
}

// Closing the window during a walk does not wait for it: the walk is dropped and the
// cassette closes as it was.
TEST_F(ListEditing, ACloseDuringADropsWalkDropsItAndClosesTheCassetteAsItWas) {
  load({{"/m/old.mid", "old"}});
  const std::string file = dir.file("old.cas");
  cassette().setFileName(file);
  dir.write("in/a.mid", "x");
  Rendezvous rv;
  ASSERT_NO_FATAL_FAILURE(dropHeldAtItsTitleReads(rv, dir.file("in")));
  rv.release();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(jb.WorkOut());
  settle();
  EXPECT_EQ(paths(), std::vector<std::string>{"/m/old.mid"});
  EXPECT_TRUE(prompts.messages.empty());  // nothing changed: no question
  std::vector<std::string> saved;
  for (const Song& song :
       DecodeCassette(fs::readTextLines(file).value_or(std::vector<std::string>{})).songs)
    saved.push_back(song.path);
  EXPECT_EQ(saved, std::vector<std::string>{"/m/old.mid"});
}

TEST_P(DroppedFiles, WithoutLocalFilesAreRefused) {
  load({{"/m/old.mid", "old"}});
  bool accepted = true;
  drop({QUrl("https://example.com/x.mid")}, GetParam(), &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(paths(), std::vector<std::string>{"/m/old.mid"});
  EXPECT_EQ(undoCaption(), "元に戻す(&U)");
  EXPECT_FALSE(jb.cassette().modified());
}

INSTANTIATE_TEST_SUITE_P(Targets, DroppedFiles, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "OnTheList" : "OnTheWindow"; });

// --- the rename box ---

// The box lies on the row it renames, right of the row's mark, at least 125 pixels wide and
// wide enough to show the whole title.
TEST_F(ListEditing, F2OpensTheRenameBoxOverTheSelectedRow) {
  load({{"/m/a.mid", "あいう"},
        {"/m/b.mid", "Twenty-two bytes title"},
        {"/m/c.mid", "A title of forty bytes, as wide as that."},
        {"/m/d.mid", "d"}});
  titleView();
  for (int row : {0, 1, 2}) {
    SCOPED_TRACE(row);
    pressF2On(row);
    QLineEdit* box = form->EdRename;
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), form->LbFile->viewport());
    EXPECT_EQ(box->text().toStdString(),
              jb.cassette().songs()[static_cast<std::size_t>(row)].title);
    const QRect r = rowRect(form->LbFile, row);
    const QRect at = box->geometry();
    EXPECT_EQ(at.top(), r.top());
    EXPECT_GE(at.bottom(), r.bottom());
    EXPECT_GT(at.left(), r.left());
    EXPECT_GE(at.width(), 125);
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()) + 4, at.width()) << at.width();
    EXPECT_FALSE(box->hasFrame());
    EXPECT_EQ(QApplication::focusWidget(), form->EdRename);
    QTest::keyClick(form->EdRename, Qt::Key_Escape);
    EXPECT_FALSE(form->EdRename->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form->LbFile);
  }
}

TEST_F(ListEditing, F2InThePathViewDoesNothing) {
  load({{"/m/a.mid", "a"}});
  click(form->LbPath, 0);
  QTest::keyClick(form->LbPath, Qt::Key_F2);
  EXPECT_FALSE(form->EdRename->isVisible());
}

TEST_F(ListEditing, EnterRenamesTheSong) {
  load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}});
  titleView();
  pressF2On(1);
  form->EdRename->selectAll();
  form->EdRename->insert(QString::fromUtf8(" 新しい 曲名 "));
  QTest::keyClick(form->EdRename, Qt::Key_Return);

  EXPECT_EQ(titles(), (std::vector<std::string>{"a", " 新しい 曲名 "}));  // as typed
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/a.mid", "/m/b.mid"}));
  EXPECT_EQ(shownText(form->LbFile, 1), " 新しい 曲名 ");
  EXPECT_FALSE(form->EdRename->isVisible());
  EXPECT_EQ(form->LbFile->currentIndex().row(), 1);
  EXPECT_EQ(QApplication::focusWidget(), form->LbFile);
  EXPECT_EQ(undoCaption(), kUndoRename);
  EXPECT_TRUE(form->Item("MmEditUndo")->isEnabled());
  EXPECT_TRUE(jb.cassette().modified());
}

TEST_F(ListEditing, RenameThatKeepsTheOldTitle) {
  struct Case {
    const char* typed;
    Qt::Key key;
  };
  // Escape drops any text; Enter refuses what the cassette file could not hold.
  for (const Case& c : {Case{"new", Qt::Key_Escape}, Case{"", Qt::Key_Return},
                        Case{"   ", Qt::Key_Return}, Case{"---", Qt::Key_Enter}}) {
    SCOPED_TRACE(c.typed);
    cassette().clear();
    load({{"/m/a.mid", "old"}});
    titleView();
    pressF2On(0);
    ASSERT_TRUE(form->EdRename->isVisible());
    form->EdRename->selectAll();
    form->EdRename->del();
    form->EdRename->insert(QString::fromUtf8(c.typed));
    QTest::keyClick(form->EdRename, c.key);
    EXPECT_EQ(titles(), std::vector<std::string>{"old"});
    EXPECT_FALSE(form->EdRename->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form->LbFile);
    EXPECT_EQ(undoCaption(), "元に戻す(&U)");
    EXPECT_FALSE(jb.cassette().modified());
  }
}

TEST_F(ListEditing, RenameBoxTakesAtMost255Cp932Bytes) {
  load({{"/m/a.mid", "a"}});
  titleView();
  pressF2On(0);
  QLineEdit* box = form->EdRename;
  box->selectAll();
  box->insert(QString(127, QChar(0x3042)));  // 254 bytes
  box->insert(QString(QChar(0x3042)));       // one more double-byte character would not fit
  EXPECT_EQ(text::cp932Length(box->text().toStdString()), 254u);
  box->insert("x");
  EXPECT_EQ(text::cp932Length(box->text().toStdString()), 255u);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(text::cp932Length(jb.cassette().songs()[0].title), 255u);

  // A longer title read from a cassette is shown as far as the box takes it.
  cassette().retitle(0, std::string(300, 'y'));
  form->Render();
  QTest::keyClick(form->LbFile, Qt::Key_F2);
  EXPECT_EQ(box->text().toStdString(), std::string(255, 'y'));
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClick(box, Qt::Key_Backspace);  // still editable
  EXPECT_EQ(box->text().size(), 254);
}

// A paste longer than the box takes keeps what fits (never half a character).
TEST_F(ListEditing, APasteLongerThanTheRenameBoxKeepsTheFirst255Bytes) {
  load({{"/m/a.mid", "a"}});
  titleView();
  pressF2On(0);
  QLineEdit* box = form->EdRename;
  box->selectAll();
  box->insert("x" + QString(200, QChar(0x3042)));  // 401 bytes
  EXPECT_EQ(text::cp932Length(box->text().toStdString()), 255u);
  EXPECT_EQ(box->text(), "x" + QString(127, QChar(0x3042)));
}

// Moving the selection with the keys is a choice like a click: the other list follows and
// the status bar names the row.
TEST_F(ListEditing, ArrowHomeAndEndSelectLikeAClick) {
  load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}, {"/m/c.mid", "c"}});
  click(form->LbPath, 0);
  struct Step {
    Qt::Key key;
    int row;
  } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_End, 2}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
  for (const auto& step : steps) {
    QTest::keyClick(form->LbPath, step.key);
    EXPECT_EQ(jb.cassette().pathSelection(), step.row);
    EXPECT_EQ(jb.cassette().fileSelection(), step.row);
    EXPECT_NE(str(form->StatusText->text()).find("選択" + std::to_string(step.row + 1) + "曲目"),
              std::string::npos);
  }
  titleView();  // the title list shows the same row
  EXPECT_EQ(form->LbFile->currentIndex().row(), 1);
}

TEST_F(ListEditing, EditingKeysInTheRenameBoxStayInTheBox) {
  load({{"/m/a.mid", "abc"}, {"/m/b.mid", "b"}});
  titleView();
  pressF2On(0);
  QLineEdit* box = form->EdRename;
  QTest::keyClick(box, Qt::Key_Home);
  QTest::keyClick(box, Qt::Key_Delete);  // the window's Del deletes songs, not here
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text().toStdString(), "b");
  EXPECT_EQ(paths().size(), 2u);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(titles(), (std::vector<std::string>{"b", "b"}));
}

TEST_F(ListEditing, ClickOnTheListDropsAnOpenRename) {
  load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}});
  titleView();
  pressF2On(0);
  form->EdRename->insert("changed");
  click(form->LbFile, 1);
  EXPECT_FALSE(form->EdRename->isVisible());
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
}

// --- keys of the lists ---

TEST_F(ListEditing, EnterPlaysTheSelectedSongAndSpaceStops) {
  for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(enter);
    cassette().clear();
    load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}, {"/m/c.mid", "c"}});
    click(form->LbPath, 1);
    QTest::keyClick(form->LbPath, enter);
    EXPECT_TRUE(jb.play().playing);
    EXPECT_EQ(jb.cassette().current(), 1);
    EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "open /m/b.mid"),
              player.calls.end());
    EXPECT_EQ(form->LbPath->currentIndex().row(), 1);

    player.calls.clear();
    QTest::keyClick(form->LbPath, Qt::Key_Space);
    EXPECT_FALSE(jb.play().playing);
    EXPECT_FALSE(jb.play().paused);
    EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "stop"), player.calls.end());
  }
}

TEST_F(ListEditing, EnterScrollsThePlayedSongToTheTop) {
  for (int k = 0; k < 80; ++k) cassette().appendSong({"/m/" + std::to_string(k) + ".mid", "t"});
  form->Render();
  QListView* list = form->LbPath;
  list->scrollTo(list->model()->index(40, 0));
  click(list, 40);
  ASSERT_EQ(list->currentIndex().row(), 40);
  ASSERT_NE(list->indexAt(QPoint(20, 1)).row(), 40);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(jb.cassette().current(), 40);
  EXPECT_EQ(list->indexAt(QPoint(20, 1)).row(), 40);
}

// The menus' keys work where a user presses them, on the list.
TEST_F(ListEditing, MenuKeysRunTheirCommandsWhenPressed) {
  load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}, {"/m/c.mid", "c"}});
  click(form->LbPath, 1);
  QTest::keyClick(form->LbPath, Qt::Key_Insert);  // 曲ファイル
  ASSERT_EQ(prompts.openRequests.size(), 1u);
  EXPECT_EQ(prompts.openRequests[0].title,
            "TOVELA 曲を収録 ＜全選択：何かを選択した状態でCtrl+A＞");
  QTest::keyClick(form->LbPath, Qt::Key_Insert, Qt::ShiftModifier);  // 別のカセットにも収録
  ASSERT_EQ(prompts.openRequests.size(), 2u);
  EXPECT_EQ(prompts.openRequests[1].title, "TOVELA 曲を収録するカセットファイルを選択");
  QTest::keyClick(form->LbPath, Qt::Key_S, Qt::ControlModifier);  // セパレートシャッフル
  EXPECT_EQ(undoCaption(), kUndoShuffle);
  EXPECT_TRUE(jb.cassette().modified());
  click(form->LbPath, 1);
  const std::string selected = paths()[1];
  QTest::keyClick(form->LbPath, Qt::Key_Delete);  // カセットから曲を削除
  const auto left = paths();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(std::count(left.begin(), left.end(), selected), 0);
  EXPECT_EQ(undoCaption(), kUndoDelete);
}

TEST_F(ListEditing, EnterOnAnEmptyListDoesNothing) {
  form->LbPath->setFocus();
  QTest::keyClick(form->LbPath, Qt::Key_Return);
  EXPECT_FALSE(jb.play().playing);
  EXPECT_TRUE(player.calls.empty());
}

// --- the list's popup menu ---

struct PopupCase {
  const char* item;
  bool titles;
  std::function<void(ListEditing&)> check;
  std::function<void(ListEditing&)> before = nullptr;
};
void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.item; }

class PopupItems : public ListEditing, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupItems, ReachTheirCommandsOnTheSelectedSong) {
  load({{"/m/a.mid", "a"}, {"/m/sub/b.mid", "b"}, {"/m/c.mid", "c"}});
  if (GetParam().titles) titleView();
  if (GetParam().before) GetParam().before(*this);
  click(form->ShownList(), 1);
  form->Item(GetParam().item)->trigger();
  GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PopupItems,
    ::testing::Values(
        // Plays the selected song, also while another one plays (it does not pause that one).
        PopupCase{"PmPlay", false,
                  [](ListEditing& w) {
                    EXPECT_TRUE(w.jb.play().playing);
                    EXPECT_FALSE(w.jb.play().paused);
                    EXPECT_EQ(w.jb.cassette().current(), 1);
                  },
                  [](ListEditing& w) {
                    w.click(w.form->LbPath, 0);
                    QTest::keyClick(w.form->LbPath, Qt::Key_Return);
                    ASSERT_EQ(w.jb.cassette().current(), 0);
                  }},
        PopupCase{"PmDelete", false,
                  [](ListEditing& w) {
                    EXPECT_EQ(w.paths(), (std::vector<std::string>{"/m/a.mid", "/m/c.mid"}));
                  }},
        PopupCase{"PmRename", true,
                  [](ListEditing& w) { EXPECT_TRUE(w.form->EdRename->isVisible()); }},
        PopupCase{"PmExport", false,
                  [](ListEditing& w) {
                    ASSERT_EQ(w.prompts.openRequests.size(), 1u);
                    EXPECT_EQ(w.prompts.openRequests[0].title,
                              "TOVELA 曲を収録するカセットファイルを選択");
                  }},
        PopupCase{"PmExplorer", false,
                  [](ListEditing& w) {
                    EXPECT_EQ(w.shell.calls, std::vector<std::string>{"folder /m/sub"});
                  }},
        PopupCase{"PmOpenApp", true,
                  [](ListEditing& w) {
                    EXPECT_EQ(w.shell.calls, std::vector<std::string>{"file /m/sub/b.mid"});
                  }}),
    [](const auto& p) { return std::string(p.param.item); });

TEST_F(ListEditing, RightPressPicksTheRowOrClearsTheSelection) {
  load({{"/m/a.mid", "a"}, {"/m/b.mid", "b"}, {"/m/c.mid", "c"}});
  QListView* list = form->LbPath;
  auto rightPress = [&](QPoint at) {
    // The popup runs its own loop; it is closed as soon as it is up.
    QTimer::singleShot(0, form->PmList, &QMenu::close);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &e);
  };
  click(list, 0);
  rightPress(rowRect(list, 2).center());
  EXPECT_EQ(list->currentIndex().row(), 2);
  EXPECT_EQ(jb.cassette().pathSelection(), 2);

  rightPress(QPoint(20, rowRect(list, 2).bottom() + 30));
  EXPECT_FALSE(list->currentIndex().isValid());
  EXPECT_EQ(jb.cassette().pathSelection(), -1);
  form->Item("PmDelete")->trigger();  // nothing selected: nothing deleted
  EXPECT_EQ(paths().size(), 3u);
}

}  // namespace
}  // namespace tovela::fakes
