// SPDX-License-Identifier: MIT
// Delete, shuffles, sort, drag reordering, the list keys, the in-place rename and the undo
// snapshot each of them takes.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "EditingFixture.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

using Reorder = EditingFixture;

// Builds the paths that songs() gives, from 1-based song numbers, so numbered({1, 3, 4, 5}) is the
// five-song cassette with its second song gone.
std::vector<std::string> numbered(std::initializer_list<int> ks) {
  std::vector<std::string> out;
  for (int k : ks) out.push_back("/m/s" + std::to_string(k) + ".mid");
  return out;
}

// --- delete ---

struct DeleteCase {
  // Shown by SCOPED_TRACE so a failing case names itself.
  const char* name;
  // Zero-based rows in a five-song cassette; a current of -1 stands for a stopped cassette with no
  // play mark.
  int selected, current;
  std::vector<std::string> after;
  // The play mark and the selection expected after the delete; both the path and the file
  // selection must equal selectedAfter.
  int currentAfter, selectedAfter;
  const char* started;  // the song started afterwards, or nullptr
};

// In the middle case, row 2 (s3) goes, the mark stays on row 2, which now holds s4, and s4 is
// opened. In the last-song case, row 4 goes, so the mark falls back to row 3 (s4) and s4 is
// opened.
TEST_F(Reorder, DeleteKeepsThePlayMarkOnItsSongOrStartsTheNextOne) {
  const std::vector<DeleteCase> cases = {
      {"above the current song", 1, 3, numbered({1, 3, 4, 5}), 2, 1, nullptr},
      {"below the current song", 4, 1, numbered({1, 2, 3, 4}), 1, 3, nullptr},
      {"the current song in the middle", 2, 2, numbered({1, 2, 4, 5}), 2, 2, "/m/s4.mid"},
      {"the current last song", 4, 4, numbered({1, 2, 3, 4}), 3, 3, "/m/s4.mid"},
      {"while stopped", 0, -1, numbered({2, 3, 4, 5}), -1, 0, nullptr},
  };
  // Each case starts from a cleared cassette, player call log and play state, so no case sees the
  // one before it.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    cassette().clear();
    player.calls.clear();
    playState() = {};
    songs(5);
    // playing() also selects the current row, so the Select below must come after it to give the
    // selection of the case.
    if (tc.current >= 0) {
      playing(tc.current);
    } else {
      // A stopped case sets no play state, only clears the play mark.
      cassette().setCurrent(-1);
    }
    jb.Select(tc.selected);

    jb.DeleteSelectedSong();

    EXPECT_EQ(paths(), tc.after);
    // Titles must shrink along with paths, or the two lists would fall out of step.
    EXPECT_EQ(titles().size(), tc.after.size());
    EXPECT_EQ(jb.cassette().current(), tc.currentAfter);
    EXPECT_EQ(jb.cassette().pathSelection(), tc.selectedAfter);
    EXPECT_EQ(jb.cassette().fileSelection(), tc.selectedAfter);
    EXPECT_TRUE(jb.cassette().modified());
    EXPECT_EQ(jb.ui().undoCaption, kUndoDelete);
    // rfind at position 0 is a prefix test: any player call starting with "open" counts as a song
    // being started.
    bool opened = std::any_of(player.calls.begin(), player.calls.end(),
                              [](const std::string& c) { return c.rfind("open", 0) == 0; });
    if (tc.started) {
      EXPECT_NE(
          std::find(player.calls.begin(), player.calls.end(), std::string("open ") + tc.started),
          player.calls.end());
      EXPECT_TRUE(jb.play().playing);
    } else {
      EXPECT_FALSE(opened);
    }
    // The snapshot holds the cassette as it was before.
    auto snap = snapshot();
    // The snapshot still has all five songs, and its row tc.selected holds song selected + 1
    // because song numbers start at 1.
    ASSERT_EQ(snap.size(), 5u);
    EXPECT_EQ(snap[static_cast<std::size_t>(tc.selected)].path,
              "/m/s" + std::to_string(tc.selected + 1) + ".mid");
  }
}

// Removing the only song leaves a new, unmodified cassette with undo greyed out in the view, yet
// the snapshot file still holds that one song.
TEST_F(Reorder, DeletingTheLastSongLeavesANewUnmodifiedCassette) {
  songs(1);
  cassette().setFileName(dir.file("mine.cas"));
  cassette().setModified(true);
  playing(0);
  jb.DeleteSelectedSong();
  EXPECT_TRUE(jb.cassette().empty());
  EXPECT_TRUE(jb.cassette().isNew());
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_FALSE(jb.View().undoEnabled);
  EXPECT_FALSE(jb.play().playing);
  EXPECT_EQ(jb.cassette().current(), -1);
  ASSERT_EQ(snapshot().size(), 1u);
}

// With nothing to delete, no snapshot is written and the undo caption keeps its plain form.
TEST_F(Reorder, DeleteOnAnEmptyCassetteDoesNothing) {
  jb.DeleteSelectedSong();
  EXPECT_FALSE(snapshotExists());
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(jb.ui().undoCaption, "元に戻す(&U)");
}

// --- shuffles ---

TEST_F(Reorder, ShuffleSwapsEachRowWithOneDrawnFromTheWholeRange) {
  songs(4);
  playing(0);  // s1
  // The fake random source hands out these draws in order, one per row, each taken as the swap
  // partner's row.
  random.values = {2, 0, 3, 1};
  jb.ShuffleAll();
  // i=0<->2: 3 2 1 4; i=1<->0: 2 3 1 4; i=2<->3: 2 3 4 1; i=3<->1: 2 1 4 3
  EXPECT_EQ(paths(), numbered({2, 1, 4, 3}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"t2", "t1", "t4", "t3"}));
  // s1 ends at row 1, so the play mark, the selection and the scroll request all move to row 1
  // with it.
  EXPECT_EQ(jb.cassette().current(), 1);  // the play mark stays on s1
  EXPECT_EQ(jb.cassette().pathSelection(), 1);
  ASSERT_TRUE(jb.requests().Has(WindowRequest::Kind::ScrollToTop));
  EXPECT_EQ(jb.requests().Find(WindowRequest::Kind::ScrollToTop)->row, 1);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.ui().undoCaption, kUndoShuffle);
  // The snapshot is the order before the shuffle, so s1 is still at its front.
  EXPECT_EQ(snapshot().front().path, "/m/s1.mid");
}

// With the mark on row 2 of 6, only rows 3 to 5 are shuffled, and each draw is reduced to that
// three-row range before row 3 is added.
TEST_F(Reorder, DrawsAreTakenBelowTheShuffledRange) {
  songs(6);
  playing(2);
  random.values = {7, 7, 7};  // 7 % 3 = 1: row 3 + 1
  jb.ShuffleAfterCurrent();
  // i=3<->4: 1 2 3 5 4 6; i=4<->4; i=5<->4: 1 2 3 5 6 4
  EXPECT_EQ(paths(), numbered({1, 2, 3, 5, 6, 4}));
  EXPECT_EQ(jb.cassette().current(), 2);
}

TEST_F(Reorder, SeparateShuffleNeverMovesTheCurrentSongOrThoseBefore) {
  // Twenty seeds vary the draws to check a property instead of one fixed order.
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    cassette().clear();
    songs(8);
    playing(2);
    // The draws are pushed onto whatever values are still left, so each seed's run also sees draws
    // left over from the run before it.
    for (std::uint32_t k = 0; k < 8; ++k) random.values.push_back(seed * 7 + k * 13);
    jb.ShuffleAfterCurrent();
    auto p = paths();
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + 3), numbered({1, 2, 3}));
    // Sorting the tail shows it is a permutation of songs 4 to 8; single-digit names sort in
    // numeric order.
    std::sort(p.begin() + 3, p.end());
    EXPECT_EQ(p, numbered({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(jb.cassette().current(), 2);
  }
}

// Rows after the mark are empty, so the order cannot change, but the command still marks the
// cassette and writes a snapshot.
TEST_F(Reorder, SeparateShuffleWhileTheLastSongPlaysStillMarksTheCassette) {
  songs(3);
  playing(2);
  jb.ShuffleAfterCurrent();
  EXPECT_EQ(paths(), numbered({1, 2, 3}));
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_TRUE(snapshotExists());
}

// On an empty cassette, nothing is marked and no snapshot is written.
TEST_F(Reorder, ShuffleWhileStoppedSelectsTheFirstRowAndEmptyDoesNothing) {
  jb.ShuffleRemaining();
  EXPECT_FALSE(snapshotExists());
  EXPECT_FALSE(jb.cassette().modified());

  songs(4);
  jb.Select(3);
  random.values = {1, 1, 1, 1};
  // With no song in play, the whole cassette is shuffled, the selection goes to row 0 and there is
  // still no play mark.
  jb.ShuffleRemaining();  // stopped: the whole cassette
  EXPECT_EQ(jb.cassette().pathSelection(), 0);
  EXPECT_EQ(jb.cassette().current(), -1);
  EXPECT_NE(paths(), numbered({1, 2, 3, 4}));
}

// With the mark on row 1, rows 0 and 1 stay where they are and only rows 2 to 4 take the three
// draws.
TEST_F(Reorder, ShuffleButtonWhilePlayingKeepsTheSongsUpToTheCurrentOne) {
  songs(5);
  playing(1);
  random.values = {0, 0, 0};
  jb.ShuffleRemaining();
  auto p = paths();
  EXPECT_EQ(p[0], "/m/s1.mid");
  EXPECT_EQ(p[1], "/m/s2.mid");
}

// --- sort ---

TEST_F(Reorder, SortInTheTitleViewOrdersByTitleStablyAndTheCurrentSongFollows) {
  // The title view makes the sort key the title, not the path.
  settings().pathView = false;
  add({{"/a/1.mid", "beta"},
       {"/a/2.mid", "Alpha"},
       {"/a/3.mid", "beta"},
       {"/a/4.mid", "alpha"},
       {"/a/5.mid", "ALPHA 2"},
       {"/a/6.mid", "gamma"}});
  playing(2);  // the second "beta"
  jb.SortByName();
  // Letter case is ignored: "Alpha" (row 1) stays before "alpha" (row 3), and the two "beta" songs
  // keep their order, /a/1 before /a/3.
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Alpha", "alpha", "ALPHA 2", "beta", "beta", "gamma"}));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a/2.mid", "/a/4.mid", "/a/5.mid", "/a/1.mid",
                                               "/a/3.mid", "/a/6.mid"}));
  // The play mark follows /a/3.mid, the second "beta", to row 4.
  EXPECT_EQ(jb.cassette().current(), 4);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.ui().undoCaption, kUndoSort);
}

// The order a Japanese user expects: hiragana and katakana interleaved, half-width and
// full-width kana alike, letter case ignored; names it cannot tell apart keep their order.
TEST_F(Reorder, SortFollowsTheJapaneseOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> titles, sorted;
  };
  const Case cases[] = {
      {"kana of both kinds and widths", {"い", "ア", "ｱ", "あ"}, {"ア", "ｱ", "あ", "い"}},
      {"case", {"b", "A", "a", "B"}, {"A", "a", "b", "B"}},
      {"voicing after the plain sound",
       {"がっこう", "き", "カ", "かき"},
       {"カ", "かき", "がっこう", "き"}},
      {"full-width Latin", {"Ｂ", "a", "ｂ"}, {"a", "Ｂ", "ｂ"}},
  };
  // The title view is set once, for every case, so only titles decide the order.
  settings().pathView = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cassette().clear();
    // Paths are just indexes, so any order the sort gives comes from the titles.
    for (std::size_t k = 0; k < c.titles.size(); ++k)
      cassette().appendSong({"/m/" + std::to_string(k) + ".mid", c.titles[k]});
    jb.SortByName();
    EXPECT_EQ(titles(), c.sorted);
  }
}

// The path view is the fixture's default; each title travels with its path, and a stopped cassette
// gets row 0 selected.
TEST_F(Reorder, SortInThePathViewOrdersByPathAndSelectsTheFirstSongWhenStopped) {
  add({{"/z/b.mid", "1"}, {"/z/A.mid", "2"}, {"/y/c.mid", "3"}});
  jb.Select(2);
  jb.SortByName();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/y/c.mid", "/z/A.mid", "/z/b.mid"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(jb.cassette().pathSelection(), 0);
  EXPECT_EQ(jb.cassette().fileSelection(), 0);
}

TEST_F(Reorder, SortHandlesMoreSongsThanFourDigitTagsCover) {
  // key = (n - 1 - k) / 2 gives every key to two neighbouring songs in falling order: k = 0 and 1
  // get 5999, k = 11998 and 11999 get 0.
  const int n = 12000;
  for (int k = 0; k < n; ++k) {
    // Descending names with every name twice: the order must flip and stay stable.
    const int key = (n - 1 - k) / 2;
    char name[32];
    // Zero padding to five digits makes string order match numeric order.
    std::snprintf(name, sizeof name, "/s/%05d.mid", key);
    // The title records the insertion index, so among equal paths the titles must still rise after
    // a stable sort.
    cassette().appendSong({name, std::to_string(k)});
  }
  playing(0);
  jb.SortByName();
  ASSERT_EQ(jb.cassette().count(), n);
  for (int k = 1; k < n; ++k) {
    const auto& a = jb.cassette().songs()[static_cast<std::size_t>(k - 1)];
    const auto& b = jb.cassette().songs()[static_cast<std::size_t>(k)];
    ASSERT_LE(a.path, b.path);
    if (a.path == b.path) {
      ASSERT_LT(std::stoi(a.title), std::stoi(b.title)) << k;
    }
  }
  // The song in play had title "0", the first of the 5999 pair, and the mark must have followed it
  // to its new row.
  EXPECT_EQ(jb.cassette().songs()[static_cast<std::size_t>(jb.cassette().current())].title, "0");
}

// Unlike delete and shuffle, sorting an empty cassette still marks it and writes an empty
// snapshot.
TEST_F(Reorder, SortingAnEmptyCassetteMarksItAndUndoRestoresEmpty) {
  jb.SortByName();
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_TRUE(snapshotExists());
  EXPECT_TRUE(snapshot().empty());
}

// --- drag ---

struct DragCase {
  // from and to are zero-based rows; a current of -1 means stopped.
  int from, to, current;
  std::vector<std::string> after;
  int currentAfter;
};

// In case {4, 1, 3}, s5 moves up to row 1 and rows 1 to 3 shift down, so a mark on 3 goes to 4. In
// case {1, 4, 2}, s2 moves down and rows 2 to 4 shift up, so a mark on 2 goes to 1.
TEST_F(Reorder, DragMovesTheSongAndTheCurrentIndexFollowsItsSong) {
  const std::vector<DragCase> cases = {
      {4, 1, 3, numbered({1, 5, 2, 3, 4, 6}), 4}, {4, 1, 4, numbered({1, 5, 2, 3, 4, 6}), 1},
      {4, 1, 0, numbered({1, 5, 2, 3, 4, 6}), 0}, {4, 1, 5, numbered({1, 5, 2, 3, 4, 6}), 5},
      {1, 4, 2, numbered({1, 3, 4, 5, 2, 6}), 1}, {1, 4, 1, numbered({1, 3, 4, 5, 2, 6}), 4},
      {1, 4, 5, numbered({1, 3, 4, 5, 2, 6}), 5}, {0, 5, -1, numbered({2, 3, 4, 5, 6, 1}), -1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.from) + "->" + std::to_string(tc.to));
    cassette().clear();
    songs(6);
    cassette().setCurrent(tc.current);
    // Playing is set only when a case has a play mark.
    playState().playing = tc.current >= 0;
    jb.MoveSong(tc.from, tc.to);
    EXPECT_EQ(paths(), tc.after);
    // The moved song keeps its title t(from + 1) at its new row.
    EXPECT_EQ(jb.cassette().songs()[static_cast<std::size_t>(tc.to)].title,
              "t" + std::to_string(tc.from + 1));
    EXPECT_EQ(jb.cassette().current(), tc.currentAfter);
    EXPECT_EQ(jb.cassette().pathSelection(), tc.to);
    EXPECT_EQ(jb.cassette().fileSelection(), tc.to);
    EXPECT_EQ(jb.ui().undoCaption, kUndoMove);
  }
}

TEST_F(Reorder, DropBelowTheLastRowOrOnItselfChangesNothing) {
  songs(3);
  // A negative source or target, a drop on the same row, and a target equal to the count (3) are
  // all refused without a change.
  for (auto [from, to] : std::vector<std::pair<int, int>>{{1, -1}, {-1, 1}, {2, 2}, {0, 3}}) {
    jb.MoveSong(from, to);
    EXPECT_EQ(paths(), numbered({1, 2, 3}));
  }
  EXPECT_FALSE(snapshotExists());
  EXPECT_FALSE(jb.cassette().modified());
}

// --- keys ---

TEST_F(Reorder, EnterPlaysTheSelectedSongAndSpaceStops) {
  // Enter on row 2 plays it, opens s3 and scrolls to its row.
  songs(4);
  jb.Select(2);
  jb.ListKeyDown(ListKey::Enter);
  EXPECT_TRUE(jb.play().playing);
  EXPECT_EQ(jb.cassette().current(), 2);
  ASSERT_TRUE(jb.requests().Has(WindowRequest::Kind::ScrollToTop));
  EXPECT_EQ(jb.requests().Find(WindowRequest::Kind::ScrollToTop)->row, 2);
  EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "open /m/s3.mid"),
            player.calls.end());

  // Space stops play and clears the mark, without marking the cassette changed.
  jb.ListKeyDown(ListKey::Space);
  EXPECT_FALSE(jb.play().playing);
  EXPECT_EQ(jb.cassette().current(), -1);
  EXPECT_FALSE(jb.cassette().modified());
}

// --- rename ---

TEST_F(Reorder, RenameOpensOnlyInTheTitleViewWithTheCurrentTitle) {
  songs(3);
  jb.Select(1);
  // The path view is still on, so no rename box opens.
  jb.BeginRename();  // path view
  EXPECT_FALSE(jb.ui().renaming);

  settings().pathView = false;
  jb.BeginRename();
  EXPECT_TRUE(jb.ui().renaming);
  EXPECT_EQ(jb.ui().renameRow, 1);
  EXPECT_EQ(jb.ui().renameText, "t2");
  // The box width grows with the title's byte length: 2 bytes give 125, 20 bytes give 180.
  EXPECT_EQ(Editing::RenameBoxWidth("t2"), 125);
  EXPECT_EQ(Editing::RenameBoxWidth("あいうえおかきくけこ"), 180);  // 20 CP932 bytes

  // The trailing space is kept in the new title.
  jb.EndRename(RenameKey::Enter, "新しい曲名 ");
  EXPECT_FALSE(jb.ui().renaming);
  EXPECT_EQ(titles(), (std::vector<std::string>{"t1", "新しい曲名 ", "t3"}));
  EXPECT_EQ(paths(), numbered({1, 2, 3}));
  EXPECT_EQ(jb.cassette().fileSelection(), 1);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_TRUE(jb.View().undoEnabled);
  EXPECT_EQ(jb.ui().undoCaption, kUndoRename);
  EXPECT_EQ(snapshot()[1].title, "t2");
}

TEST_F(Reorder, RenameRefusesEmptyBlankAndSeparatorTitlesAndEscape) {
  songs(2);
  settings().pathView = false;
  jb.Select(0);
  struct Try {
    RenameKey key;
    const char* text;
  };
  // Empty, ASCII-blank, full-width-blank and "---" titles are refused on Enter, and Escape drops
  // any text; none of them changes a title or writes a snapshot.
  for (const Try& t :
       {Try{RenameKey::Enter, ""}, Try{RenameKey::Enter, "   "}, Try{RenameKey::Enter, "　"},
        Try{RenameKey::Enter, "---"}, Try{RenameKey::Escape, "other"}}) {
    SCOPED_TRACE(t.text);
    jb.BeginRename();
    ASSERT_TRUE(jb.ui().renaming);
    jb.EndRename(t.key, t.text);
    EXPECT_FALSE(jb.ui().renaming);
    EXPECT_EQ(titles(), (std::vector<std::string>{"t1", "t2"}));
  }
  EXPECT_FALSE(snapshotExists());
  EXPECT_FALSE(jb.cassette().modified());
}

TEST_F(Reorder, RenamedTitleStaysOneLineAndWithinTheBoxLimit) {
  songs(1);
  settings().pathView = false;
  jb.Select(0);
  jb.BeginRename();
  // CR and LF each become a space, so "a\r\nb" becomes "a  b"; the 300-character title is then cut
  // to 255.
  jb.EndRename(RenameKey::Enter, "a\r\nb");
  EXPECT_EQ(titles()[0], "a  b");
  jb.BeginRename();
  jb.EndRename(RenameKey::Enter, std::string(300, 'x'));
  EXPECT_EQ(titles()[0], std::string(255, 'x'));
}

TEST_F(Reorder, OtherCommandsDropAnUnfinishedRename) {
  songs(3);
  settings().pathView = false;
  jb.Select(2);
  jb.BeginRename();
  // Selecting another row does not end the rename; the sort after it does.
  jb.Select(0);
  jb.SortByName();
  EXPECT_FALSE(jb.ui().renaming);
  jb.EndRename(RenameKey::Enter, "late");  // the box is gone: nothing happens
  EXPECT_EQ(titles(), (std::vector<std::string>{"t1", "t2", "t3"}));

  // A shuffle from play sequencing ends the rename too, so the box never retitles the song
  // that lands on its row.
  jb.BeginRename();
  // FullShuffle is called on Editing directly, as play sequencing would call it.
  ed.FullShuffle();
  EXPECT_FALSE(jb.ui().renaming);
}

// --- undo ---

TEST_F(Reorder, EachSnapshotTakingCommandRecordsTheStateBeforeIt) {
  struct Cmd {
    const char* caption;
    std::function<void()> run;
  };
  // Each command must change the four songs, set its own undo caption, and leave a snapshot equal
  // to the songs before it.
  const std::vector<Cmd> cmds = {
      {kUndoDelete,
       [&] {
         jb.Select(1);
         jb.DeleteSelectedSong();
       }},
      {kUndoShuffle,
       [&] {
         random.values = {1, 1, 1, 1};
         jb.ShuffleAll();
       }},
      {kUndoSort, [&] { jb.SortByName(); }},
      {kUndoMove, [&] { jb.MoveSong(0, 3); }},
      {kUndoRename,
       [&] {
         settings().pathView = false;
         jb.Select(1);
         jb.BeginRename();
         jb.EndRename(RenameKey::Enter, "renamed");
         // Puts the path view back to the default.
         settings().pathView = true;
       }},
  };
  for (const auto& cmd : cmds) {
    SCOPED_TRACE(cmd.caption);
    cassette().clear();
    // The songs start out of order so that sort, shuffle and move each change them.
    add({{"/m/d.mid", "D"}, {"/m/b.mid", "B"}, {"/m/c.mid", "C"}, {"/m/a.mid", "A"}});
    const auto before = jb.cassette().songs();
    cmd.run();
    EXPECT_NE(jb.cassette().songs(), before);
    EXPECT_EQ(jb.ui().undoCaption, cmd.caption);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(Reorder, UndoRestoresTheSnapshotAndKeepsNameAndModifiedMark) {
  songs(3);
  cassette().setFileName(dir.file("kept.cas"));
  jb.Select(1);
  jb.DeleteSelectedSong();
  // Undo brings the songs back but keeps the file name and the modified mark, and the caption
  // stays that of the delete.
  jb.Undo();
  EXPECT_EQ(paths(), numbered({1, 2, 3}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.cassette().fileName(), dir.file("kept.cas"));
  EXPECT_EQ(jb.ui().undoCaption, kUndoDelete);
  // The snapshot survives the undo, so a second undo restores the same lists.
  jb.Undo();  // twice gives the same lists
  EXPECT_EQ(paths(), numbered({1, 2, 3}));
}

TEST_F(Reorder, UndoAfterAddingToAnEmptyCassetteEmptiesIt) {
  // An older snapshot must not come back: the add took the empty form.
  songs(2);
  // The sort leaves a snapshot of two songs, which the drop onto the cleared cassette must
  // replace.
  jb.SortByName();
  cassette().clear();
  std::string song = dir.write("x.mid", "MThd");
  jb.DropFiles({song});
  ASSERT_EQ(jb.cassette().count(), 1);
  jb.Undo();
  EXPECT_TRUE(jb.cassette().empty());
}

}  // namespace
}  // namespace tovela::fakes
