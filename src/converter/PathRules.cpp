// SPDX-License-Identifier: MIT
#include "converter/PathRules.h"

#include <algorithm>

#include "platform/CassetteLayout.h"

namespace hensuke {
namespace {

// Example: "C:\a\.\b\s.mid" splits into root "C:", folders ["a", "b"] and name "s.mid".
struct SplitPath {
  std::string root;                  // "D:" for drive paths, "" for "/" paths
  std::vector<std::string> folders;  // without empty and "." steps
  std::string name;
};

enum class Kind { Drive, Posix, Other };

Kind kindOf(std::string_view p) {
  if (isDriveLetterLine(p)) return Kind::Drive;
  if (isAbsolutePosixLine(p)) return Kind::Posix;
  return Kind::Other;
}

// False when the path holds a ".." step.
bool splitPath(std::string_view p, Kind kind, SplitPath& out) {
  // Only Drive and Posix paths reach this point, and both contain their separator once the root is
  // removed, so rfind always finds one.
  char sep = kind == Kind::Drive ? '\\' : '/';
  if (kind == Kind::Drive) {
    out.root = std::string(p.substr(0, 2));
    p.remove_prefix(2);
  }
  std::size_t last = p.rfind(sep);
  out.name = std::string(p.substr(last + 1));
  std::string_view dirs = p.substr(0, last);
  std::size_t start = 0;
  // The loop uses "<=" so the step after the last separator is also checked. Empty steps from a
  // leading or doubled separator are skipped.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(sep, start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string_view step = dirs.substr(start, end - start);
    if (step == "..") return false;
    if (!step.empty() && step != ".") out.folders.emplace_back(step);
    start = end + 1;
  }
  // A name that is empty (the path ends in a separator) is accepted.
  return out.name != ".." && out.name != ".";
}

// Case folding covers ASCII letters only; every other byte, including each byte of a UTF-8
// sequence, must match exactly. The four-iterator std::equal also requires equal lengths.
bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool isDriveLetterLine(std::string_view line) {
  return line.size() >= 3 && line[1] == ':' && line[2] == '\\';
}

bool isAbsolutePosixLine(std::string_view line) {
  return !line.empty() && line[0] == '/' && (line.size() == 1 || line[1] != '/');
}

std::string ExtractRelativePath(std::string_view baseFile, std::string_view target) {
  Kind kind = kindOf(target);
  // A drive path is never related to a "/" path, so a mix of the two returns the target unchanged.
  if (kind == Kind::Other || kindOf(baseFile) != kind) return std::string(target);
  bool ignoreCase = kind == Kind::Drive;
  SplitPath base, path;
  if (!splitPath(baseFile, kind, base) || !splitPath(target, kind, path))
    return std::string(target);
  // Drive roots compare without letter case ("C:" equals "c:"); Posix roots are both empty.
  if (!sameName(base.root, path.root, ignoreCase)) return std::string(target);

  // Example: base "C:\x\y\a.cas" (folders x, y) and target "C:\x\z\s.mid" (folders x, z) give
  // common = 1, so the result is "..\z\s.mid".
  std::size_t common = 0;
  while (common < base.folders.size() && common < path.folders.size() &&
         sameName(base.folders[common], path.folders[common], ignoreCase))
    ++common;
  const char* sep = kind == Kind::Drive ? "\\" : "/";
  std::string out;
  // One ".." is added for each base folder below the shared ones, then the target's remaining
  // folders follow.
  for (std::size_t i = common; i < base.folders.size(); ++i) out += std::string("..") + sep;
  for (std::size_t i = common; i < path.folders.size(); ++i) out += path.folders[i] + sep;
  out += path.name;
  return out;
}

std::string convertPathLine(std::string_view line, std::string_view baseFile) {
  if (isDriveLetterLine(line) || isAbsolutePosixLine(line)) {
    // The cassette's own folder has no relative form but the empty one, and an empty line
    // is no line of the cassette: such a path stays as it is.
    std::string relative = ExtractRelativePath(baseFile, line);
    if (!relative.empty()) return relative;
  }
  return std::string(line);
}

std::optional<std::size_t> pathLineCount(const std::vector<std::string>& lines) {
  const tovela::casfile::Layout layout = tovela::casfile::readLayout(lines);
  // Layout checks belong to readLayout; a failed check gives nullopt, and a passing one gives its
  // pathEnd as the count.
  if (!layout.ok()) return std::nullopt;
  return layout.pathEnd;
}

std::string fileNamePart(std::string_view path) {
  // Example: "a/b/c.mid" gives "c.mid"; a path with no "/" is returned whole.
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // Example: "a/b/c.mid" gives "a/b/"; a path with no "/" gives an empty string.
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Example: "a/b" becomes "a/b/", and "a/b/" is returned as it is.
std::string withTrailingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace hensuke
