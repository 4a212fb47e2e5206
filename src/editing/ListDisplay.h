#pragma once
// The list display: which list is shown, focus, the clicks around the list.
namespace tovela {

class Jukebox;

class ListDisplay {
 public:
  explicit ListDisplay(Jukebox& jb) : jb_(jb) {}
  // Applies the view mode (path or title list shown).
  void ViewSet();
  // Asks the window to move the focus back to the shown list (or the rename box while
  // renaming), then refreshes the window state.
  void ListForcus();
  // A click on either list.
  void LbPathClick();
  // Double click on the status bar: back to the song in play.
  void StatusBarDblClick();
  void MmSetupViewPathClick();
  void MmSetupViewFileClick();

 private:
  void SwitchView(bool pathView);
  Jukebox& jb_;
};

}  // namespace tovela
