#pragma once
// How a song path from a cassette becomes a file to open.
#include <optional>
#include <string>

namespace tovela {

// A path that names its file without the cassette's folder: begins with "/" or is a drive
// path of the old platform (":\" as its second and third characters; kept as text, it
// simply fails to open here).
bool IsAbsoluteSongPath(const std::string& path);

// The file a song path names. Relative paths (and the archive file of a relative archive
// path) are resolved against the cassette file's folder, or the current folder for a
// cassette never saved. A relative path written with "\" (a cassette from the old
// platform) is tried with "/" when it is not found as written.
std::string ResolveSongPath(const std::string& path, const std::string& cassetteFileName);

// The CD track number of a ".cda" song: the two characters just before the extension, when
// they are decimal digits.
std::optional<int> CdTrackNumber(const std::string& path);

}  // namespace tovela
