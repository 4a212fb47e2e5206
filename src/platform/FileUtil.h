#pragma once
// File helpers. Every file the program replaces goes through writeFileAtomic, so a crash or
// a full disk never leaves half a file behind.
#include <optional>
#include <string>
#include <vector>

namespace tovela::fs {

std::optional<std::string> readFile(const std::string& path);
// Writes to a temporary file in the same folder, then renames it over path. A path that is
// a symbolic link replaces the link's target, not the link. False on any failure, with the
// old file left as it was.
bool writeFileAtomic(const std::string& path, const std::string& bytes);

// Text files of the program: decoded on read (TextCodec rules), CP932 or BOM + UTF-8 with
// CR LF on write.
std::optional<std::vector<std::string>> readTextLines(const std::string& path);
bool writeTextLines(const std::string& path, const std::vector<std::string>& lines);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
bool removeFile(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);
// Gives a file ordinary permissions (owner read/write, everybody read).
bool setNormalAttributes(const std::string& path);
std::string currentDir();
bool setCurrentDir(const std::string& path);
bool makeDirs(const std::string& path);
// A path made absolute against base (or the current folder) and cleaned of "." and "..".
std::string absolutePath(const std::string& path, const std::string& base = {});

}  // namespace tovela::fs
