#include "editing/Editing.h"

#include "cassette/Jukebox.h"

namespace tovela {

// Initial forms of the routines; the editing work replaces them.
void Editing::CancelRename() {}
void Editing::SaveUndoSnapshot(const std::string&) {}
void Editing::OpenShellSongs(const std::vector<std::string>&) {}
void Editing::FullShuffle() {}

}  // namespace tovela
