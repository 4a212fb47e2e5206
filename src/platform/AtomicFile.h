#pragma once
// The one way a file is replaced: a temporary file in the target's folder
// (".<name>.tovela-<pid>-XXXXXX.tmp"), filled, flushed and renamed over the target, then the
// folder synced, so the old file stays whole on any failure.
//
// Paths are program strings (escapes of raw bytes turned back into bytes, TextCodec.h).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovela::casfile {

// The temporary naming: "." + name + kTempTag + pid + "-" + kTempRandom letters + kTempSuffix.
inline constexpr std::string_view kTempTag = ".tovela-";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::size_t kTempRandom = 6;

// Writes the whole of bytes to fd; false on a write error.
bool writeAll(int fd, const char* data, std::size_t size);

// Replaces path with what fill writes into the temporary file's descriptor. A path that is a
// symbolic link replaces the link's target, not the link (a dangling link is refused). Refused
// (false, the old file untouched) when the target exists and is no regular file, or when the
// user made it read-only (no write permission for us; for root: no write bit at all). A new
// file gets the user's umask; an existing one keeps its mode (and, where allowed, its owner).
// Without flush the data is not forced to disk: still replaced atomically, but a power cut
// may bring back the previous version.
bool replaceFile(const std::string& path, const std::function<bool(int fd)>& fill,
                 bool flush = true);
bool replaceFile(const std::string& path, std::string_view bytes, bool flush = true);

}  // namespace tovela::casfile
