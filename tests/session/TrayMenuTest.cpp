// SPDX-License-Identifier: MIT
// The tray menu's captions and the icon's tip, as the window state shows them.
#include <gtest/gtest.h>

#include "JukeboxFixture.h"
#include "session/TrayMenu.h"

namespace tovela::fakes {
namespace {

// Adds to JukeboxFixture a way to fill the cassette with numbered songs, with titles built by t,
// so each expected caption is built by the same function that named the song.
struct Tray : JukeboxFixture {
  // Songs "/m/1.mid" … titled "曲1" …
  void songs(int n) {
    // Paths and titles count from 1, so songs(3) appends /m/1.mid to /m/3.mid titled 曲1 to 曲3, and
    // row r holds title t(r + 1).
    for (int i = 1; i <= n; ++i) cassette().appendSong({"/m/" + std::to_string(i) + ".mid", t(i)});
  }
  static std::string t(int i) { return "曲" + std::to_string(i); }
};

// One row of the caption table: current is the row in play, the two selections are set separately
// per list view, and nullopt in shuffle or sendTo means the menu leaves that item unset.
struct Case {
  const char* what;
  int songs;
  bool playing, paused;
  int current;        // 0-based, -1 none
  int pathSelection;  // shown list (path view)
  int fileSelection;
  std::string prev, playAndStop, next;
  std::optional<std::string> shuffle;
  std::optional<bool> sendTo;
};

// Example, case one: row 2 plays (t(3)), so prev is t(2), next t(4), and 10 − 3 = 7 songs remain.
// On the first or last row prev and next wrap around. When paused, prev and next follow the
// selection (row 6, so t(6) and t(8)), while 再生 names the song in play (t(4)), and 6 songs remain
// after song 4.
TEST_F(Tray, CaptionsNameTheSongsAroundTheOneInPlayOrTheSelectedOne) {
  const Case cases[] = {
      {"playing song 3 of 10", 10, true, false, 2, 2, 2, "前の曲へ：" + t(2), "一時停止：" + t(3),
       "次の曲へ：" + t(4), "セパレートシャッフル：ﾗｽﾄまでの7曲", true},
      {"stopped with song 10 of 10 selected", 10, false, false, -1, 9, 9, "前の曲：" + t(9),
       "再　生：" + t(10), "次の曲：" + t(1), "フルシャッフル：全10曲", false},
      {"stopped with the first song selected", 10, false, false, -1, 0, 0, "前の曲：" + t(10),
       "再　生：" + t(1), "次の曲：" + t(2), "フルシャッフル：全10曲", false},
      {"empty cassette", 0, false, false, -1, -1, -1, "前の曲：", "再　生：", "次の曲：",
       std::nullopt, std::nullopt},
      {"paused on song 4, song 7 selected", 10, true, true, 3, 6, 6, "前の曲：" + t(6),
       "再　生：" + t(4), "次の曲：" + t(8), "セパレートシャッフル：ﾗｽﾄまでの6曲", false},
      {"playing the last song", 10, true, false, 9, 9, 9, "前の曲へ：" + t(9), "一時停止：" + t(10),
       "次の曲へ：" + t(1), "セパレートシャッフル：ﾗｽﾄまでの0曲", true},
      {"playing the first song", 10, true, false, 0, 0, 0, "前の曲へ：" + t(10),
       "一時停止：" + t(1), "次の曲へ：" + t(2), "セパレートシャッフル：ﾗｽﾄまでの9曲", true},
      {"playing with no current row", 3, true, false, -1, 0, 0, "前の曲へ：", "一時停止：",
       "次の曲へ：" + t(1), "セパレートシャッフル：ﾗｽﾄまでの3曲", true},
      {"playing song 2 of 2 selected elsewhere", 2, true, false, 1, 0, 0, "前の曲へ：" + t(1),
       "一時停止：" + t(2), "次の曲へ：" + t(1), "セパレートシャッフル：ﾗｽﾄまでの0曲", true},
      // The shown list lost its selection: nothing is selected once the lists are in step.
      {"nothing selected in the shown list", 5, false, false, -1, -1, 3, "前の曲：", "再　生：",
       "次の曲：", std::nullopt, std::nullopt},
      // Neither list has one: the first song is taken as selected.
      {"no selection anywhere", 5, false, false, -1, -1, -1, "前の曲：" + t(5), "再　生：" + t(1),
       "次の曲：" + t(2), "フルシャッフル：全5曲", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rebuilds the whole cassette and play state, so no case depends on the ones before
    // it.
    cassette().clear();
    songs(c.songs);
    cassette().setFileName("/home/u/テープ.cas");
    cassette().setCurrent(c.current);
    cassette().selectIn(ListView::Path, c.pathSelection);
    cassette().selectIn(ListView::File, c.fileSelection);
    playState().playing = c.playing;
    playState().paused = c.paused;
    // The tray state is read through jb.View() only after the cassette and play state are set, so
    // each case sees its own setup.
    const TrayMenuState m = jb.View().tray;
    EXPECT_EQ(m.restore, "ウィンドウ表示：テープ.cas");
    EXPECT_EQ(m.prev, c.prev);
    EXPECT_EQ(m.playAndStop, c.playAndStop);
    EXPECT_EQ(m.next, c.next);
    EXPECT_EQ(m.shuffle, c.shuffle);
    EXPECT_EQ(m.sendToVisible, c.sendTo);
  }
}

// With no file name the placeholder is shown; with one, only the last path part, spaces kept.
TEST_F(Tray, RestoreItemNamesTheCassetteOrThePlaceholder) {
  EXPECT_EQ(jb.View().tray.restore, "ウィンドウ表示：新規カセット");
  cassette().setFileName("/a/b/遠い 道.cas");
  EXPECT_EQ(jb.View().tray.restore, "ウィンドウ表示：遠い 道.cas");
}

// With pathView false, the file list's selection (row 1, so t(2)) decides, not the path list's row
// 3.
TEST_F(Tray, TitleViewTakesTheShownTitleListsSelection) {
  songs(4);
  settings().pathView = false;
  cassette().selectIn(ListView::File, 1);
  cassette().selectIn(ListView::Path, 3);
  EXPECT_EQ(jb.View().tray.playAndStop, "再　生：" + t(2));
}

// In CP932 each 曲 is 2 bytes. Thirty-one of them make 62 bytes, and a 32nd would make 64, which is
// over 63, so the cut falls between characters. With "a" in front the same 31 make exactly 63.
// Sixty-three 'x' fit unchanged.
TEST_F(Tray, TipIsTheSongInPlayCutAt63Cp932BytesBetweenCharacters) {
  const std::string kanji40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "曲";
    return s;
  }();
  songs(1);
  cassette().appendSong({"/m/long.mid", kanji40});       // 80 bytes
  cassette().appendSong({"/m/odd.mid", "a" + kanji40});  // 81 bytes
  cassette().appendSong({"/m/fit.mid", std::string(63, 'x')});
  // Nothing plays yet, so the tip is the program's name.
  EXPECT_EQ(jb.View().trayTip, "TOVELA");
  playState().playing = true;
  const struct {
    int row;
    std::string tip;
  } cases[] = {
      {0, t(1)},
      {1, kanji40.substr(0, 31 * 3)},        // 62 bytes: a 32nd character would be 64
      {2, "a" + kanji40.substr(0, 31 * 3)},  // 63 bytes
      {3, std::string(63, 'x')},
  };
  for (const auto& c : cases) {
    // Playing is already on, so only the row in play changes from case to case.
    cassette().setCurrent(c.row);
    EXPECT_EQ(jb.View().trayTip, c.tip) << c.row;
  }
  // A paused song still names itself; stopped, the program's name.
  playState().paused = true;
  EXPECT_EQ(jb.View().trayTip, std::string(63, 'x'));
  playState().playing = playState().paused = false;
  EXPECT_EQ(jb.View().trayTip, "TOVELA");
}

}  // namespace
}  // namespace tovela::fakes
