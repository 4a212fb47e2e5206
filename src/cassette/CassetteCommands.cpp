#include "cassette/CassetteCommands.h"

#include "cassette/Jukebox.h"

namespace tovela {

// Initial forms; the window work replaces them.
bool CassetteCommands::LeaveCassette(const std::string&, const std::string&) { return true; }
void CassetteCommands::CasOpen(CasOpenMode, const std::string&) {}

}  // namespace tovela
