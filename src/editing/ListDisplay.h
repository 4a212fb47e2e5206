// SPDX-License-Identifier: MIT
#pragma once
// The list display: which list is shown and the clicks around the lists.
#include "session/Session.h"

namespace tovela {

class ListDisplay {
 public:
  explicit ListDisplay(Session& session) : s_(session) {}
  // A click on either list: the hidden list follows the shown one.
  void SelectionChosen();
  // Double click on the status bar: back to the song in play.
  void ShowSongInPlay();
  void ShowPaths();
  void ShowTitles();

 private:
  void SwitchView(bool pathView);
  Session& s_;
};

}  // namespace tovela
