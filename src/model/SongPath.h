// SPDX-License-Identifier: MIT
#pragma once
// How a song path from a cassette becomes a file to open.
#include <optional>
#include <string>

namespace tovela {

// A path that names its file without the cassette's folder: begins with "/" or is a Windows
// drive path (":\" as its second and third characters; cassettes written on Windows keep
// them as text, and such a song simply fails to open here).
bool IsAbsoluteSongPath(const std::string& path);

// The file a song path names. Relative paths (and the archive file of a relative archive
// path) are resolved against the cassette file's folder, or the current folder for a
// cassette never saved, through the cassette file's real folder (links followed). A relative
// path written with "\" (a cassette written on Windows) is tried with "/" when it is not found
// as written, and a name that is not on the disk as written is tried in its Shift-JIS bytes.
std::string ResolveSongPath(const std::string& path, const std::string& cassetteFileName);

// The CD track number of a ".cda" song: the two characters just before the extension, when
// they are decimal digits.
std::optional<int> CdTrackNumber(const std::string& path);

}  // namespace tovela
