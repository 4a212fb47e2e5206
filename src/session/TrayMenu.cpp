// SPDX-License-Identifier: MIT
#include "session/TrayMenu.h"

#include "model/Paths.h"

namespace tovela {

namespace {
std::string titleAt(const Cassette& c, int row) {
  return c.valid(row) ? c.song(row).title : std::string();
}
}  // namespace

int SyncedPathSelection(const Session& s) {
  const Cassette& c = s.cassette();
  const ListView shown = s.shownView();
  const int shownRow = c.selection(shown);
  const int hiddenRow = c.selection(shown == ListView::Path ? ListView::File : ListView::Path);
  // As Cassette::syncSelection: the shown list's selection wins; with none on either side
  // the first song is selected.
  if (shownRow != -1 || hiddenRow != -1) return shownRow;
  return c.empty() ? -1 : 0;
}

TrayMenuState TrayMenu(const Session& s) {
  const Cassette& c = s.cassette();
  TrayMenuState t;
  t.restore = "ウィンドウ表示：" + PathPart(c.fileName(), PathPartKind::Name);
  const int selected = SyncedPathSelection(s);
  if (c.empty() || selected == -1) {
    t.next = "次の曲：";
    t.prev = "前の曲：";
    t.playAndStop = "再　生：";
    return t;
  }
  const int n = c.count();
  // Next and previous wrap around the cassette, as the commands behind them do.
  auto after = [n](int row) { return row == n - 1 ? 0 : row + 1; };
  auto before = [n](int row) { return row == 0 ? n - 1 : row - 1; };
  if (s.play().paused || !s.play().playing) {
    t.next = "次の曲：" + titleAt(c, after(selected));
    t.prev = "前の曲：" + titleAt(c, before(selected));
    t.playAndStop = "再　生：" + titleAt(c, s.play().paused ? c.current() : selected);
    // A pause counts as playing for the shuffle: it mixes only the songs after the current
    // one, and the caption says so.
    t.shuffle = s.play().paused
                    ? "セパレートシャッフル：ﾗｽﾄまでの" + std::to_string(n - c.current() - 1) + "曲"
                    : "フルシャッフル：全" + std::to_string(n) + "曲";
    t.sendToVisible = false;
  } else {
    // A song may play with no current row (the character's replay of the first song): the
    // titles it does not designate are empty.
    const int current = c.current();
    t.next = "次の曲へ：" + titleAt(c, after(current));
    t.prev = "前の曲へ：" + titleAt(c, before(current));
    t.playAndStop = "一時停止：" + titleAt(c, current);
    t.shuffle = "セパレートシャッフル：ﾗｽﾄまでの" + std::to_string(n - current - 1) + "曲";
    t.sendToVisible = true;
  }
  return t;
}

}  // namespace tovela
