// SPDX-License-Identifier: MIT
// The cassette model keeps the rows it holds (the current song and both selections) on their
// songs through every edit; the codec writes what it reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/Cassette.h"
#include "model/CassetteCodec.h"

namespace tovela {
namespace {

// A cassette of songs "0".."n-1" (path = title = the number) with rows held.
Cassette Numbered(int n, int current, int pathSel, int fileSel) {
  // Songs go in before any row is held, because setCurrent and selectIn are expected to turn a row
  // that names no song into -1, as RowsThatNameNoSongAreNone checks with row 7 on three songs.
  Cassette c;
  for (int k = 0; k < n; ++k) c.appendSong({std::to_string(k), std::to_string(k)});
  c.setCurrent(current);
  c.selectIn(ListView::Path, pathSel);
  c.selectIn(ListView::File, fileSel);
  return c;
}

// The song a row names, or "" for -1.
std::string At(const Cassette& c, int row) { return row >= 0 ? c.song(row).path : std::string(); }

// Held rows are compared by the song path they name, not by row number, so a case can state where
// each song ended up after an edit; an empty string stands for -1.
struct Held {
  std::string current, path, file;
  bool operator==(const Held&) const = default;
};
Held HeldSongs(const Cassette& c) {
  return {At(c, c.current()), At(c, c.pathSelection()), At(c, c.fileSelection())};
}
// gtest finds this PrintTo by argument-dependent lookup, so a failing EXPECT_EQ on Held prints the
// three paths instead of raw bytes.
void PrintTo(const Held& h, std::ostream* os) {
  *os << "{" << h.current << "," << h.path << "," << h.file << "}";
}

// Each case starts from a fresh five-song cassette built by Numbered with these three rows, then
// runs edit once.
struct EditCase {
  const char* name;
  std::function<void(Cassette&)> edit;
  int current, pathSel, fileSel;  // held before, on a 5-song cassette
  Held after;                     // the songs they name afterwards
};

TEST(CassetteModel, HeldRowsFollowTheirSongsThroughEveryEdit) {
  const EditCase cases[] = {
      {"erase above", [](Cassette& c) { c.erase(1); }, 3, 4, 0, {"3", "4", "0"}},
      {"erase the current song: the next takes its place",
       [](Cassette& c) { c.erase(2); },
       2,
       2,
       -1,
       {"3", "3", ""}},
      {"erase the last, current song: the one before",
       [](Cassette& c) { c.erase(4); },
       4,
       4,
       4,
       {"3", "3", "3"}},
      {"erase several",
       [](Cassette& c) {
         // The mask erases rows 1, 2 and 4, leaving songs 0 and 3; current 2 and the path
         // selection 4 were erased and fall to song 3, and the file selection 3 simply keeps song
         // 3.
         c.eraseRows({false, true, true, false, true});
       },
       2,
       4,
       3,
       {"3", "3", "3"}},
      {"move down past the current song",
       [](Cassette& c) { c.move(0, 3); },
       2,
       0,
       1,
       {"2", "0", "1"}},
      {"move up past the current song",
       [](Cassette& c) { c.move(4, 1); },
       2,
       4,
       1,
       {"2", "4", "1"}},
      {"move the current song", [](Cassette& c) { c.move(2, 0); }, 2, 2, 2, {"2", "2", "2"}},
      {"append",
       [](Cassette& c) {
         c.append({{"5", "5"}, {"6", "6"}});
       },
       1,
       2,
       3,
       {"1", "2", "3"}},
      {"sort backwards",
       [](Cassette& c) {
         // Keys e to a reverse the order, so song 1 moves from row 1 to row 3, yet current must
         // still name song 1.
         c.sortByKeys({"e", "d", "c", "b", "a"});
       },
       1,
       0,
       4,
       {"1", "0", "4"}},
      {"shuffle from the third row",
       [](Cassette& c) {
         // The draws script the random source so the outcome does not depend on chance; only the
         // songs held at rows 3, 1 and 4 are checked, not the resulting order.
         std::vector<int> draws = {2, 0, 1};
         std::size_t k = 0;
         // The source receives a count n and must answer within 0 to n-1; the modulo keeps each
         // scripted draw in that range whatever n the shuffle asks for.
         c.shuffle(2, [&](int n) { return draws[k++] % n; });
       },
       3,
       1,
       4,
       {"3", "1", "4"}},
      {"retitle", [](Cassette& c) { c.retitle(1, "new"); }, 1, 1, 1, {"1", "1", "1"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Cassette c = Numbered(5, tc.current, tc.pathSel, tc.fileSel);
    const auto before = c.revision();
    tc.edit(c);
    EXPECT_EQ(HeldSongs(c), tc.after);
    // Every edit must raise revision, even retitle, which moves no row.
    EXPECT_GT(c.revision(), before);
    // Besides naming the right songs, each held row must be -1 or a valid row afterwards.
    for (int row : {c.current(), c.pathSelection(), c.fileSelection()})
      EXPECT_TRUE(row == -1 || c.valid(row));
  }
}

TEST(CassetteModel, ShuffleAndSortKeepEverySongOnce) {
  Cassette c = Numbered(6, 0, 0, 0);
  // A draw of n-1 every time still has to leave a permutation; sorting the paths afterwards checks
  // that no song was lost or duplicated.
  c.shuffle(0, [](int n) { return n - 1; });
  std::vector<std::string> paths;
  for (const auto& s : c.songs()) paths.push_back(s.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  // Equal keys keep their order: a stable sort.
  Cassette d = Numbered(4, -1, -1, -1);
  // Keys a sit on rows 1 and 3 and keys b on rows 0 and 2, so a stable sort gives 1, 3, 0, 2.
  d.sortByKeys({"b", "a", "b", "a"});
  EXPECT_EQ(d.song(0).path, "1");
  EXPECT_EQ(d.song(1).path, "3");
  EXPECT_EQ(d.song(2).path, "0");
  EXPECT_EQ(d.song(3).path, "2");
}

TEST(CassetteModel, RowsThatNameNoSongAreNone) {
  Cassette c = Numbered(3, 1, 1, 1);
  c.setCurrent(7);
  // select with -5 is expected to clear both the path and the file selection, not just one of
  // them.
  c.select(-5);
  EXPECT_EQ(c.current(), -1);
  EXPECT_EQ(c.pathSelection(), -1);
  EXPECT_EQ(c.fileSelection(), -1);
  c = Numbered(3, 1, 1, 1);
  // replace leaves no row held, even though row 0 exists in the new list.
  c.replace({{"x", "x"}});
  EXPECT_EQ(HeldSongs(c), (Held{"", "", ""}));
  // Erasing the only song leaves an empty cassette with no selection.
  c.erase(0);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.pathSelection(), -1);
}

TEST(CassetteModel, TheHiddenListFollowsTheShownOne) {
  struct Case {
    const char* name;
    ListView shown;
    int pathSel, fileSel;
    int pathAfter, fileAfter;
  } cases[] = {
      {"path view: the title list takes the path list's row", ListView::Path, 2, 0, 2, 2},
      {"path view, none shown: none in both", ListView::Path, -1, 1, -1, -1},
      {"title view: the path list follows", ListView::File, 0, 2, 2, 2},
      {"neither: the first song in both", ListView::Path, -1, -1, 0, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Cassette c = Numbered(3, -1, tc.pathSel, tc.fileSel);
    // The hidden list's row is overwritten by the shown one's, even with -1; only when both rows
    // are -1 do both become row 0.
    c.syncSelection(tc.shown);
    EXPECT_EQ(c.pathSelection(), tc.pathAfter);
    EXPECT_EQ(c.fileSelection(), tc.fileAfter);
  }
}

TEST(CassetteCodec, WritesTheLayoutAndReadsItBack) {
  // The middle song has the separator as its path and a separator followed by a space as its
  // title, so the layout must round-trip lines that look like its own markers.
  const std::vector<Song> songs = {{"/m/a.mid", "A"}, {"---", "--- "}, {"/m/c.mid", "C"}};
  const auto lines = EncodeCassette(songs, 2, 83000);
  EXPECT_EQ(lines, (std::vector<std::string>{"/m/a.mid", "---", "/m/c.mid", "2", "83000", "---",
                                             "A", "--- ", "C", "---", "5"}));
  // Only the three lines before the index count as path lines; two lines without the layout count
  // as none.
  EXPECT_EQ(CassettePathLineCount(lines), 3u);
  const DecodedCassette d = DecodeCassette(lines);
  EXPECT_EQ(d.error, CassetteLayoutError::None);
  EXPECT_EQ(d.songs, songs);
  EXPECT_TRUE(d.hasPlace);
  EXPECT_EQ(d.index, 2);
  EXPECT_EQ(d.position, 83000);
  EXPECT_EQ(CassettePathLineCount({"a", "b"}), 0u);
  const CassetteLineViews views(songs, 2, 83000);
  // The line views must yield exactly the lines EncodeCassette returns.
  EXPECT_EQ(std::vector<std::string>(views.lines().begin(), views.lines().end()), lines);
}

// Lines handed over to the reader are moved into the songs: the songs are those of a reader
// that copies, also where a blank line (spaces, ideographic spaces) takes its file name.
TEST(CassetteCodec, HandedOverLinesGiveTheSameSongs) {
  const std::vector<std::vector<std::string>> cases = {
      {"/m/a.mid", "/m/b.mid", "0", "0", "---", "A", "B", "---", "4"},
      {"/m/a.mid", "/m/b.mid", "1", "0", "---", " \xE3\x80\x80 ", "B", "---", "4"},  // one blank
      {"/m/a.mid", "  ", "/m/c.mid", "0", "0", "---", "A", "C", "---", "4"},         // blank path
      {"/m/a.mid", "/m/b.mid", "/m/c.mid", "0", "0", "---", "A", "---", "3"},        // titles short
      {"/m/a.mid", "/m/b.mid", "0", "0", "---", "A", "B", "---", "9"},               // damaged
  };
  for (const auto& lines : cases) {
    const DecodedCassette copied = DecodeCassette(lines);
    auto handed = lines;
    const DecodedCassette moved = DecodeCassette(std::move(handed));
    // Streaming lines.size() tells the failing case apart.
    EXPECT_EQ(moved.error, copied.error) << lines.size();
    EXPECT_EQ(moved.songs, copied.songs) << lines.size();
    EXPECT_EQ(moved.index, copied.index);
  }
  // A blank title takes the file name of its path, here a.mid.
  EXPECT_EQ(DecodeCassette(cases[1]).songs[0].title, "a.mid");
  // The blank path line drops its song, so three paths give two songs.
  EXPECT_EQ(DecodeCassette(cases[2]).songs.size(), 2u);
}

}  // namespace
}  // namespace tovela
