// SPDX-License-Identifier: MIT
#pragma once
// Cover pictures taken from songs' tags, kept as files for the desktop's media controls, which
// read a cover through a file:// URL. Each file is named after its content's hash, so a name
// never comes from a tag and one picture shared by an album is stored once; only the most
// recently used ones are kept.
#include <cstddef>
#include <string>

namespace tovela {

// $XDG_CACHE_HOME/tovela/covers (default ~/.cache/tovela/covers); empty when neither
// XDG_CACHE_HOME nor HOME names an absolute folder.
std::string CoverFolder();

// Writes the picture (bytes with their extension, ".jpg" and the like) into folder unless it
// is there already, then removes the oldest covers beyond `keep`. Returns the file's path, or
// empty when it could not be written.
std::string StoreCover(const std::string& folder, const std::string& bytes,
                       const std::string& extension, std::size_t keep = 64);

}  // namespace tovela
