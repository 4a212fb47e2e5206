// SPDX-License-Identifier: MIT
// Any bytes as an archive of the kind chosen by the first byte: listing must not crash and
// every name must come back as UTF-8 that an archive path carries and gives back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/ArchiveSource.h"
#include "platform/TextCodec.h"

namespace {

// A real archive file, so archive paths built on it must resolve back to it.
const std::string& archiveOnDisk() {
  static const std::string path = [] {
    static char dir[] = "/tmp/fuzz-archive-XXXXXX";
    std::string p = std::string(mkdtemp(dir)) + "/pack.lzh";
    std::fclose(std::fopen(p.c_str(), "wb"));
    std::atexit([] { std::filesystem::remove_all(dir); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto kind = static_cast<tovela::ArchiveKind>(data[0] % 4);
  const auto listing = tovela::ListArchiveEntries(data + 1, size - 1, kind);
  for (const std::string& name : listing.entries) {
    if (!tovela::text::isValidUtf8(name)) std::abort();
    const std::string path = tovela::MakeArchivePath(archiveOnDisk(), name);
    if (tovela::ArchiveFileOf(path) != archiveOnDisk() || tovela::ArchiveEntryOf(path) != name)
      std::abort();
  }
  return 0;
}
