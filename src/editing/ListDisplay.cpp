#include "editing/ListDisplay.h"

#include "cassette/Jukebox.h"

namespace tovela {

void ListDisplay::ViewSet() { jb_.window.pathView = jb_.settings.pathView; }
void ListDisplay::ListForcus() {}

}  // namespace tovela
