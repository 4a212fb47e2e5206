#pragma once
// Playlist editing: adding songs, reordering and removal, rename, undo, sending songs elsewhere.
#include <string>
#include <vector>

namespace tovela {

class Jukebox;

enum class ListKey { Enter, Space, Other };
enum class RenameKey { Enter, Escape };

class Editing {
 public:
  explicit Editing(Jukebox& jb) : jb_(jb) {}

  // --- adding songs ---
  void MmEditAddFileClick();   // the add-songs dialog
  void MmEditAddCasClick();    // another cassette's whole content
  // Files, folders, archives and cassettes dropped on the window, in the order given.
  void WMDropFiles(const std::vector<std::string>& names);
  // Adds loose songs, folders, archives and cassettes handed over from the file manager.
  void OpenShellSongs(const std::vector<std::string>& names);

  // --- reordering and removal ---
  void MmEditDelClick();
  void MmEditRandomFullClick();
  void MmEditRandomSeparateClick();
  void SbShuffleClick();
  void Shuffle(int first);
  // Full shuffle of the cassette (the end-of-cassette action).
  void FullShuffle() { Shuffle(0); }
  void MmEditSortClick();
  // A row dragged inside the shown list and dropped on another row (or past the end: -1).
  void LbPathDragDrop(int from, int to);
  void LbSongsKeyDown(ListKey key);

  // --- in-place rename ---
  void PmRenameClick();
  // Enter takes the text as the new title, Escape drops it.
  void EdRenameKeyPress(RenameKey key, const std::string& text);
  // Ends an unfinished in-place rename.
  void CancelRename();

  // --- undo ---
  // Writes the undo snapshot and names the command in the Undo caption.
  void SaveUndoSnapshot(const std::string& caption);
  void MmEditUndoClick();

  // --- sending songs elsewhere ---
  void PmExportClick();     // 別のカセットにも収録
  void PmExplorerClick();   // エクスプローラで開く
  void PmOpenAppClick();    // 関連付けされたアプリケーションで開く

 private:
  Jukebox& jb_;
};

}  // namespace tovela
