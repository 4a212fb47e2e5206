#include "editing/ListDisplay.h"

#include "cassette/Jukebox.h"
#include "editing/Editing.h"
#include "playback/Playback.h"

namespace tovela {

void ListDisplay::ViewSet() { jb_.window.pathView = jb_.settings.pathView; }

void ListDisplay::ListForcus() {
  // The window owns the focus; a new serial tells it to move it once.
  ++jb_.window.focusSerial;
  jb_.playback().RefreshWindowState();
}

void ListDisplay::LbPathClick() {
  jb_.playback().RefreshWindowState();
  jb_.editing().CancelRename();
}

void ListDisplay::StatusBarDblClick() {
  if (!jb_.play.playing || !jb_.cassette.valid(jb_.cassette.currentIndex)) return;
  jb_.Select(jb_.cassette.currentIndex);
  jb_.window.topRow = jb_.cassette.currentIndex;
  jb_.playback().RefreshWindowState();
}

void ListDisplay::SwitchView(bool pathView) {
  jb_.editing().CancelRename();
  jb_.settings.pathView = pathView;
  ViewSet();
  jb_.SyncSelection();
}

void ListDisplay::MmSetupViewPathClick() { SwitchView(true); }
void ListDisplay::MmSetupViewFileClick() { SwitchView(false); }

}  // namespace tovela
