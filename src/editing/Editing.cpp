#include "editing/Editing.h"

#include "cassette/Jukebox.h"

namespace tovela {

// Initial forms of the routines; the editing work replaces them.
void Editing::MmEditAddFileClick() {}
void Editing::MmEditAddCasClick() {}
void Editing::WMDropFiles(const std::vector<std::string>&) {}
void Editing::OpenShellSongs(const std::vector<std::string>&) {}
void Editing::MmEditDelClick() {}
void Editing::MmEditRandomFullClick() {}
void Editing::MmEditRandomSeparateClick() {}
void Editing::SbShuffleClick() {}
void Editing::Shuffle(int) {}
void Editing::MmEditSortClick() {}
void Editing::LbPathDragDrop(int, int) {}
void Editing::LbSongsKeyDown(ListKey) {}
void Editing::PmRenameClick() {}
void Editing::EdRenameKeyPress(RenameKey, const std::string&) {}
void Editing::CancelRename() {}
void Editing::SaveUndoSnapshot(const std::string&) {}
void Editing::MmEditUndoClick() {}
void Editing::PmExportClick() {}
void Editing::PmExplorerClick() {}
void Editing::PmOpenAppClick() {}

}  // namespace tovela
