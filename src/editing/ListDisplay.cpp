// SPDX-License-Identifier: MIT
#include "editing/ListDisplay.h"

namespace tovela {

void ListDisplay::SelectionChosen() {
  s_.SyncSelection();
  s_.CancelRename();
}

void ListDisplay::ShowSongInPlay() {
  const Cassette& c = s_.cassette();
  // Does nothing when stopped or when the current index is not a valid row.
  if (!s_.play().playing || !c.valid(c.current())) return;
  s_.Select(c.current());
  s_.Request(WindowRequest::ScrollToTop(c.current()));
}

// Any open rename ends before the list changes, since titles are renamed only in the title view;
// the selection is then synced for the newly shown list.
void ListDisplay::SwitchView(bool pathView) {
  s_.CancelRename();
  s_.SetPathView(pathView);
  s_.SyncSelection();
}

void ListDisplay::ShowPaths() { SwitchView(true); }
void ListDisplay::ShowTitles() { SwitchView(false); }

}  // namespace tovela
