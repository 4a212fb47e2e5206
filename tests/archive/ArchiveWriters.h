#pragma once
// Small archive writers for tests: stored ZIP, LZH (-lh0-, header levels 0, 1 and 2) and
// stored RAR 4, built byte by byte from the published layouts so names can carry any bytes
// (Shift-JIS, "../", no UTF-8 flag).
#include <cstdint>
#include <string>
#include <vector>

namespace tovela::testarchive {

struct Member {
  std::string name;  // raw bytes as stored in the header
  std::string data;
};

std::uint32_t crc32(const std::string& bytes);

// utf8Flag: mark names as UTF-8 (general purpose bit 11). badCrc: store a wrong CRC.
std::string storedZip(const std::vector<Member>& members, bool utf8Flag = false,
                      bool badCrc = false);
// level 0, 1 or 2; for level 2 a name "dir/file" is split into the directory extension
// (0xFF separated) and the file name extension.
std::string lzh(const std::vector<Member>& members, int level);
std::string storedRar4(const std::vector<Member>& members);

}  // namespace tovela::testarchive
