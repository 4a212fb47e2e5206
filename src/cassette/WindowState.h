#pragma once
// Everything the main window shows that the core decides: the forms render this value after
// each command, and tests assert on it.
#include <array>
#include <string>

namespace tovela {

struct HistoryItem {
  std::string caption;
  bool visible = false;
  bool enabled = false;
};

struct WindowState {
  std::string caption;                 // main window caption
  std::string appTitle = "起動中！";    // taskbar button text
  bool saveEnabled = false;            // MmFileSave and SbSave
  bool saveAsEnabled = false;          // MmFileSaveAs
  bool undoEnabled = false;            // MmEditUndo
  std::string undoCaption = "元に戻す(&U)";
  std::string statusText;
  bool changeVisible = false;          // MmFileChange and its separator
  std::string viewPathCaption = "絶対パス(&P)";
  bool pathView = true;                // which list is shown
  int playMethod = 0;                  // 0 continuous, 1 repeat one, 2 stop after one
  std::array<HistoryItem, 5> history;
  int position = 0;                    // TbPosition, 0..100
  bool ponkichi = false;               // MmHelpPonkichi checked
  std::string trayTip;
  std::string shuffleHint = "ﾌﾙｼｬｯﾌﾙ";  // SbShuffle
  std::string stopHint = "停止";        // SbStop
  // In-place rename: the edit box over the row being renamed.
  bool renaming = false;
  int renameRow = -1;
  std::string renameText;
  // A list row the core wants scrolled to the top (-1: leave the scroll alone).
  int topRow = -1;
  // Status text while a long add runs.
  bool busy = false;
  // The main window is asked to close (through its close query).
  bool closeRequested = false;
  // Raised by each focus request (ListForcus); the window moves the focus when it changes.
  int focusSerial = 0;
};

}  // namespace tovela
