// SPDX-License-Identifier: MIT
#pragma once
// What the main window shows. `UiState` is what commands set for the window (texts they
// choose, the rename box, one-shot requests); `WindowState` is everything the window renders,
// computed from the whole core state by the presentation (Presentation.h) after each command
// and tick. Tests assert on both.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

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
  bool ponkichi = false;                // MmHelpPonkichi checked
  std::string shuffleHint = "ﾌﾙｼｬｯﾌﾙ";  // SbShuffle
  std::string stopHint = "停止";        // SbStop
  // In-place rename: the edit box over the row being renamed.
  bool renaming = false;
  int renameRow = -1;
  std::string renameText;
  // A list row the core wants scrolled to the top (-1: leave the scroll alone); one shot.
  int topRow = -1;
  // A long add runs: the status bar shows busyText.
  bool busy = false;
  std::string busyText;
  // The main window is asked to close (through its close query); one shot.
  bool closeRequested = false;
  // Forms the window is asked to show, and the main window to come back into view (from the
  // notification area or minimised); one shot each.
  bool setupRequested = false;
  bool aboutRequested = false;
  bool aboutModeless = false;  // the about box without modality (the character's outcome)
  bool restoreRequested = false;
  // Raised by each focus request; the window moves the focus when it changes.
  int focusSerial = 0;
  // The auto-save timer as the settings dialog last set it; the window applies it when the
  // serial changes.
  bool autoSaveTimerOn = false;
  int autoSaveIntervalMs = 0;
  int autoSaveTimerSerial = 0;
  bool operator==(const UiState&) const = default;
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
