// SPDX-License-Identifier: MIT
#pragma once
// How cassette lines are recognised and how a song path is made relative. All text is UTF-8,
// so a CP932 trail byte equal to "\" (as in 表) can never pass for a separator.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hensuke {

// "C:\..." - a path on a lettered drive, as cassettes made on Windows hold it.
bool isDriveLetterLine(std::string_view line);
// "/..." - an absolute path here. "//" is left alone: its meaning is up to the system.
bool isAbsolutePosixLine(std::string_view line);

// ExtractRelativePath: target seen from the folder of baseFile. Drive-letter paths use "\" and
// compare without regard to letter case; "/" paths compare exactly. The target comes back
// unchanged when the two cannot be related: other drive, different kinds of path, a ".."
// step (which only the file system could resolve), or a network or relative target.
std::string ExtractRelativePath(std::string_view baseFile, std::string_view target);

// A cassette line as the conversion leaves it: absolute paths made relative to baseFile,
// everything else as it was. A path whose relative form would be empty (the folder of
// baseFile itself) stays absolute.
std::string convertPathLine(std::string_view line, std::string_view baseFile);

// How many leading lines of a cassette hold song paths (the lines before the index and
// position lines); nullopt when the lines do not have the cassette layout.
std::optional<std::size_t> pathLineCount(const std::vector<std::string>& lines);

// The part after the last "/", and the part up to and including it.
std::string fileNamePart(std::string_view path);
std::string folderPart(std::string_view path);
// A folder path ending in exactly the separator it already had, or one "/" added.
std::string withTrailingSeparator(std::string folder);

}  // namespace hensuke
