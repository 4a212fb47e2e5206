// SPDX-License-Identifier: MIT
#include "session/Presentation.h"

#include "model/SongPath.h"
#include "platform/TextCodec.h"
#include "session/TrayMenu.h"

namespace tovela {

namespace {
constexpr const char* kAppTitle = "TOVELA";
constexpr const char* kFullWidthSpace = "　";
constexpr std::size_t kTrayTipBytes = 63;  // the tip holds 63 CP932 bytes

// An invalid row, such as -1 when nothing plays, gives the empty title.
std::string titleAt(const Cassette& c, int row) {
  return c.valid(row) ? c.song(row).title : std::string();
}
}  // namespace

std::array<HistoryItem, 5> HistoryMenu(const Settings& s) {
  std::array<HistoryItem, 5> items;
  if (s.historyInUse()) {
    // Fills the first historyCount slots, which must be at most five; later slots keep their
    // defaults.
    for (int k = 0; k < s.historyCount; ++k)
      items[static_cast<std::size_t>(k)] = {s.history[static_cast<std::size_t>(k)], true, true};
  } else {
    // Without history the first slot shows the placeholder with its last flag false, and the rest
    // stay default.
    items[0] = {kNoHistoryCaption, true, false};
  }
  return items;
}

std::string WindowCaption(const Cassette& c) {
  std::string name = PathPart(c.fileName(), PathPartKind::Name);
  return c.modified() ? "TOVELA - （更新）" + name : "TOVELA - " + name;
}

std::string StatusText(const Session& s) {
  const Cassette& c = s.cassette();
  // A long add's busy text replaces the whole status line.
  if (s.ui().busy) return s.ui().busyText;
  if (c.empty()) return std::string("収録曲はありません") + kFullWidthSpace + kFullWidthSpace;
  std::string first = "全" + std::to_string(c.count()) + "曲";
  std::string second, third;
  // With nothing selected the third part is stop, whatever the player does.
  if (c.pathSelection() == -1) {
    second = "曲が選択されていません";
    third = "停止";
  } else {
    // Rows are shown from 1: selection 0 reads as the first song.
    second = "選択" + std::to_string(c.pathSelection() + 1) + "曲目";
    if (c.current() == -1)
      third = "停止";
    else
      third = (s.play().paused ? "一時停止" : "再生") + std::to_string(c.current() + 1) + "曲目 '" +
              titleAt(c, c.current()) + "'";
  }
  return first + kFullWidthSpace + second + kFullWidthSpace + third;
}

WindowState Present(const Session& s, const PresentationInputs& in) {
  const Cassette& c = s.cassette();
  WindowState w;
  w.ui = s.ui();
  w.ui.ponkichi = s.companion().enabled;
  w.caption = WindowCaption(c);
  w.saveEnabled = c.modified();
  // Undo brings back the snapshot: offered only when there is one of this cassette.
  w.undoEnabled = c.modified() && s.ui().undoAvailable;
  w.saveAsEnabled = !c.empty();
  w.statusText = StatusText(s);
  w.viewPathCaption = "絶対パス(&P)";
  if (!c.empty()) {
    // Only the first song decides the path caption and whether the change item shows; a relative
    // first song gets the relative-path caption.
    const bool absolute = IsAbsoluteSongPath(c.song(0).path);
    w.changeVisible = absolute && !c.isNew() && in.converterPresent;
    if (!absolute) w.viewPathCaption = "相対パス(&P)";
  }
  w.pathView = s.settings().pathView;
  w.history = HistoryMenu(s.settings());
  w.position = s.position();
  const std::string tip = s.play().playing ? titleAt(c, c.current()) : std::string(kAppTitle);
  // While playing the tip is the song's title, else the app name; either is cut to fit the tip's
  // byte limit.
  w.trayTip = text::cutCp932(tip, kTrayTipBytes);
  w.tray = TrayMenu(s);
  w.pathSelection = c.pathSelection();
  w.fileSelection = c.fileSelection();
  w.current = c.current();
  w.playing = s.play().playing;
  w.paused = s.play().paused;
  return w;
}

}  // namespace tovela
