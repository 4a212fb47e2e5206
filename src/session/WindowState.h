// SPDX-License-Identifier: MIT
#pragma once
// What the main window shows. `UiState` is what commands set for the window to show (texts
// they choose, the rename box); `WindowState` is everything the window renders, computed from
// the whole core state by the presentation (Presentation.h) after each command and tick.
// `WindowRequests` holds what the window is asked to do once (focus, scroll, close, raise,
// show a form), apart from what it shows; the window drains it once a pass. Tests assert on
// all three.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovela {

struct HistoryItem {
  std::string caption;
  bool visible = false;
  bool enabled = false;
  bool operator==(const HistoryItem&) const = default;
};

struct UiState {
  std::string appTitle = "起動中！";  // taskbar button text
  std::string undoCaption = "元に戻す(&U)";
  // The undo snapshot holds a state of the open cassette (taken since it was opened).
  bool undoAvailable = false;
  int playMethod = 0;                   // 0 continuous, 1 repeat one, 2 stop after one
  bool ponkichi = false;                // MmHelpPonkichi checked (the character is on)
  std::string shuffleHint = "ﾌﾙｼｬｯﾌﾙ";  // SbShuffle
  std::string stopHint = "停止";        // SbStop
  // In-place rename: the edit box over the row being renamed.
  bool renaming = false;
  int renameRow = -1;
  std::string renameText;
  // A long add runs: the status bar shows busyText.
  bool busy = false;
  std::string busyText;
  bool operator==(const UiState&) const = default;
};

// One thing the window is asked to do once.
struct WindowRequest {
  enum class Kind : std::uint8_t {
    Focus,          // the focus back to the shown list (or the rename box)
    ScrollToTop,    // `row` scrolled to the top of the lists
    Close,          // the main window closes (through its close query)
    Restore,        // the main window comes back into view (from the tray or minimised)
    ShowSetup,      // the settings dialog
    ShowAbout,      // the about box; `modeless` for the character's outcome
    AutoSaveTimer,  // the auto-save timer as the settings dialog set it (`on`, `intervalMs`)
  };
  Kind kind = Kind::Focus;
  int row = -1;
  bool modeless = false;
  bool on = false;
  int intervalMs = 0;
  bool operator==(const WindowRequest&) const = default;

  static WindowRequest Focus() { return {Kind::Focus}; }
  static WindowRequest ScrollToTop(int row) { return {.kind = Kind::ScrollToTop, .row = row}; }
  static WindowRequest Close() { return {Kind::Close}; }
  static WindowRequest Restore() { return {Kind::Restore}; }
  static WindowRequest ShowSetup() { return {Kind::ShowSetup}; }
  static WindowRequest ShowAbout(bool modeless) {
    return {.kind = Kind::ShowAbout, .modeless = modeless};
  }
  static WindowRequest AutoSaveTimer(bool on, int intervalMs) {
    return {.kind = Kind::AutoSaveTimer, .on = on, .intervalMs = intervalMs};
  }
};

// The requests not yet taken, oldest first. A request of a kind already waiting replaces
// it (the later scroll row, the later timer, one about box), so the queue holds at most one
// of each kind however long nobody drains it.
class WindowRequests {
 public:
  void Push(const WindowRequest& request);
  // Everything waiting, in order; the queue is then empty.
  std::vector<WindowRequest> Take();
  const std::vector<WindowRequest>& pending() const { return pending_; }
  // The waiting request of a kind, if any.
  const WindowRequest* Find(WindowRequest::Kind kind) const;
  bool Has(WindowRequest::Kind kind) const { return Find(kind) != nullptr; }

 private:
  std::vector<WindowRequest> pending_;
};

// The tray menu PmTray's captions. An empty optional leaves that item as it was (with an
// empty cassette or no selection the shuffle item and the send item keep their last state).
struct TrayMenuState {
  std::string restore = "ウィンドウ表示：";  // PmRestore
  std::string prev = "前の曲へ";             // PmPrev
  std::string playAndStop = "一時停止";      // PmPlayAndStop
  std::string next = "次の曲へ";             // PmNext
  std::optional<std::string> shuffle;        // PmShuffle
  std::optional<bool> sendToVisible;         // PmSendTo
  bool operator==(const TrayMenuState&) const = default;
};

struct WindowState {
  UiState ui;
  std::string caption;         // main window caption
  bool saveEnabled = false;    // MmFileSave and SbSave
  bool saveAsEnabled = false;  // MmFileSaveAs
  bool undoEnabled = false;    // MmEditUndo
  std::string statusText;
  bool changeVisible = false;  // MmFileChange and its separator
  std::string viewPathCaption = "絶対パス(&P)";
  bool pathView = true;  // which list is shown
  std::array<HistoryItem, 5> history;
  int position = 0;  // TbPosition, 0..100
  std::string trayTip;
  TrayMenuState tray;
  // The song lists' marks: selections and the song in play.
  int pathSelection = -1, fileSelection = -1, current = -1;
  bool playing = false, paused = false;
  bool operator==(const WindowState&) const = default;
};

// How much changed since the window last rendered, from least to most.
enum class Change : std::uint8_t {
  None,      // nothing to draw
  Position,  // the position bar only
  Marks,     // texts, menus, selections, play marks: not the rows
  Rows       // the songs themselves
};

}  // namespace tovela
