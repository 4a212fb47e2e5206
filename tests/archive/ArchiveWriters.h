// SPDX-License-Identifier: MIT
#pragma once
// Small archive writers for tests: ZIP (stored, or deflated data given by the caller), LZH (-lh0-,
// header levels 0, 1 and 2) and stored RAR 4, built byte by byte from the published layouts so
// names can carry any bytes (Shift-JIS, "../", no UTF-8 flag).
#include <cstdint>
#include <string>
#include <vector>

namespace tovela::testarchive {

struct Member {
  std::string name;  // raw bytes as stored in the header
  std::string data;
};

std::uint32_t crc32(const std::string& bytes);

struct ZipMember {
  std::string name;
  std::string stored;        // the bytes as stored: raw deflate data when method is 8
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;     // of the unpacked data
  std::uint32_t size = 0;    // the unpacked size the headers declare (true or not)
};
// zip64End: write ZIP64 end records and the "see ZIP64" markers in the classic one.
std::string zip(const std::vector<ZipMember>& members, bool utf8Flag = false,
                bool zip64End = false);

// n zero bytes as raw deflate data (about a thousandth of n) and their CRC.
struct Deflated {
  std::string data;
  std::uint32_t crc = 0;
};
Deflated deflateZeros(std::uint64_t n);

// utf8Flag: mark names as UTF-8 (general purpose bit 11). badCrc: store a wrong CRC.
std::string storedZip(const std::vector<Member>& members, bool utf8Flag = false,
                      bool badCrc = false);
// level 0, 1 or 2; for level 2 a name "dir/file" is split into the directory extension
// (0xFF separated) and the file name extension.
std::string lzh(const std::vector<Member>& members, int level);
std::string storedRar4(const std::vector<Member>& members);

}  // namespace tovela::testarchive
