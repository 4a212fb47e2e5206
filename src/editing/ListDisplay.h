#pragma once
// The list display: which list is shown, focus, list clicks.
namespace tovela {

class Jukebox;

class ListDisplay {
 public:
  explicit ListDisplay(Jukebox& jb) : jb_(jb) {}
  // Applies the view mode (path or title list shown).
  void ViewSet();
  // Moves the focus back to the shown list (or the rename box while renaming).
  void ListForcus();

 private:
  Jukebox& jb_;
};

}  // namespace tovela
