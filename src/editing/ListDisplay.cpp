#include "editing/ListDisplay.h"

namespace tovela {

void ListDisplay::LbPathClick() {
  CommandScope command(s_);
  s_.SyncSelection();
  s_.CancelRename();
}

void ListDisplay::StatusBarDblClick() {
  CommandScope command(s_);
  const Cassette& c = s_.cassette;
  if (!s_.play.playing || !c.valid(c.current())) return;
  s_.Select(c.current());
  s_.ui.topRow = c.current();
}

void ListDisplay::SwitchView(bool pathView) {
  CommandScope command(s_);
  s_.CancelRename();
  s_.settings.pathView = pathView;
  s_.SyncSelection();
}

void ListDisplay::MmSetupViewPathClick() { SwitchView(true); }
void ListDisplay::MmSetupViewFileClick() { SwitchView(false); }

}  // namespace tovela
