// SPDX-License-Identifier: MIT
#include "ArchiveWriters.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace tovela::testarchive {
namespace {

// Appends the low two bytes of v, least significant first, and drops anything above 16 bits; v =
// 0x12345 appends 0x45 then 0x23.
void le16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Splits v into two 16-bit halves and writes the low half first, so 0x11223344 comes out as 44 33
// 22 11.
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

// CRC-16 of LHA (polynomial 0xA001, reflected, initial 0).
std::uint16_t crc16(const std::string& bytes) {
  // No final XOR is applied, so an empty string gives 0, and the result goes into the headers
  // exactly as computed.
  std::uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// The high half holds the DOS date and the low half the time. Because le32 writes the low half
// first, the time bytes come before the date bytes, which is the field order of ZIP and RAR
// headers. Every member shares this value, so repeated runs give identical bytes.
constexpr std::uint32_t kDosTime = (0x5A21u << 16) | 0x6000u;  // 2025-01-01 12:00

}  // namespace

// Bitwise reflected CRC-32 with no lookup table: it starts from all ones and inverts at the end,
// so an empty string gives 0. ZIP headers use it whole, and RAR block checksums use its low 16
// bits.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Local headers and their data go into out, and the matching central records are collected in
// central. Central is appended only after every member, so each central record can point back to a
// local header whose offset is already known.
std::string zip(const std::vector<ZipMember>& members, bool utf8Flag, bool zip64End) {
  std::string out, central;
  const std::uint32_t flags = utf8Flag ? 0x0800 : 0;
  for (const auto& m : members) {
    // This is the position of this member's local header, kept as 32 bits; the central record
    // below stores it.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const auto stored = static_cast<std::uint32_t>(m.stored.size());
    // Local header fields: version 20, flags, method, time and date, CRC, stored size, declared
    // size, name length and extra length 0. The name and stored bytes follow with nothing in
    // between. m.size is written as given, so a test can declare a size the data does not have.
    out += "PK\x03\x04";
    le16(out, 20);
    le16(out, flags);
    le16(out, m.method);
    le32(out, kDosTime);
    le32(out, m.crc);
    le32(out, stored);
    le32(out, m.size);
    le16(out, static_cast<std::uint32_t>(m.name.size()));
    le16(out, 0);
    out += m.name + m.stored;

    central += "PK\x01\x02";
    le16(central, 20);  // made by MS-DOS
    le16(central, 20);
    le16(central, flags);
    le16(central, m.method);
    le32(central, kDosTime);
    le32(central, m.crc);
    le32(central, stored);
    le32(central, m.size);
    le16(central, static_cast<std::uint32_t>(m.name.size()));
    // These four zero fields are the extra length, comment length, starting disk and internal
    // attributes.
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0x20);  // archive attribute
    le32(central, offset);
    central += m.name;
  }
  // The central directory starts right after the last member's data.
  const auto cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  const auto count = static_cast<std::uint32_t>(members.size());
  // The ZIP64 end record and its locator go between the central directory and the classic end
  // record. The classic record then carries all-ones markers, which send readers to the 64-bit
  // values.
  if (zip64End) {
    // The locator below needs this offset to find the ZIP64 record.
    const auto z64Offset = static_cast<std::uint32_t>(out.size());
    out += "PK\x06\x06";
    le32(out, 44);  // size of the rest of the record (64-bit)
    // This is the high half of the record size. The 44 counts two 2-byte versions, two 4-byte disk
    // numbers and the four 8-byte fields written below.
    le32(out, 0);
    le16(out, 45);
    le16(out, 45);
    le32(out, 0);
    le32(out, 0);
    // Entries on this disk, total entries, central directory size and its offset: each is written
    // as a 64-bit value with its high half zero.
    for (std::uint32_t v : {count, count, static_cast<std::uint32_t>(central.size()), cdOffset}) {
      le32(out, v);
      le32(out, 0);
    }
    // The locator holds the disk holding the ZIP64 record (0), that record's 64-bit offset (low
    // half z64Offset, high half 0) and a total of one disk.
    out += "PK\x06\x07";
    le32(out, 0);
    le32(out, z64Offset);
    le32(out, 0);
    le32(out, 1);
  }
  // Classic end record: disk numbers 0, the entry counts, the central directory size and offset,
  // and comment length 0. Without zip64End, le16 keeps only the low 16 bits of count.
  out += "PK\x05\x06";
  le16(out, 0);
  le16(out, 0);
  le16(out, zip64End ? 0xFFFF : count);
  le16(out, zip64End ? 0xFFFF : count);
  le32(out, zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  le32(out, zip64End ? 0xFFFFFFFF : cdOffset);
  le16(out, 0);
  return out;
}

// Each member is stored unchanged (method 0), with its true length and its CRC. badCrc XORs a
// nonzero constant into the CRC, so the stored value never matches the data.
std::string storedZip(const std::vector<Member>& members, bool utf8Flag, bool badCrc) {
  std::vector<ZipMember> z;
  for (const auto& m : members)
    z.push_back({m.name, m.data, 0, crc32(m.data) ^ (badCrc ? 0x1234u : 0u),
                 static_cast<std::uint32_t>(m.data.size())});
  return zip(z, utf8Flag);
}

Deflated deflateZeros(std::uint64_t n) {
  // libarchive's gzip writer (zlib), then the gzip wrapping taken off: a 10-byte header
  // (no name: the raw format writes none) and an 8-byte trailer with the CRC.
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(),
                                                              archive_write_free);
  // The memory writer has only this fixed buffer, sized to what zeros compress to plus 64 KiB. For
  // n = 1,000,000 that is 2000 + 65536 = 67536 bytes.
  std::string out(n / 500 + (1u << 16), '\0');
  std::size_t used = 0;
  // A last-block size of 1 stops libarchive from padding the output to a block boundary, so used
  // ends up as the exact length of the gzip stream.
  if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_write_set_format_raw(a.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
      archive_write_open_memory(a.get(), out.data(), out.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("gzip writer");
  // The raw format takes one regular file, so the entry needs that file type and the full size
  // before any data is written.
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "zeros");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, static_cast<la_int64_t>(n));
  if (archive_write_header(a.get(), e) != ARCHIVE_OK) throw std::runtime_error("gzip header");
  archive_entry_free(e);
  // Zeros are fed from a 1 MiB buffer. A total of 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB, and
  // any short write stops the build with an exception.
  const std::string block(1u << 20, '\0');
  for (std::uint64_t left = n; left > 0;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (archive_write_data(a.get(), block.data(), k) != static_cast<la_ssize_t>(k))
      throw std::runtime_error("gzip data");
    left -= k;
  }
  // Closing flushes zlib and writes the trailer, and only after that does used hold the final
  // length.
  if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error("gzip close");
  out.resize(used);
  // The 18-byte minimum is the 10-byte header plus the 8-byte trailer. A flag byte of zero means
  // the header has no optional fields, so the deflate data starts at exactly byte 10.
  if (out.size() < 18 || out.compare(0, 2, "\x1F\x8B") != 0 || out[3] != 0)
    throw std::runtime_error("unexpected gzip header");
  Deflated d;
  d.data = out.substr(10, out.size() - 18);
  // The CRC is the first four trailer bytes, little-endian. Walking from i = 3 down to 0 shifts
  // each byte in, so the byte at size-8 ends up lowest. The length field that follows is not read.
  for (int i = 3; i >= 0; --i)
    d.crc =
        d.crc << 8 | static_cast<unsigned char>(out[out.size() - 8 + static_cast<std::size_t>(i)]);
  return d;
}

// Each member gets a header of the requested level and then its data unchanged, as -lh0- stores.
// The archive ends with a single zero byte, which readers take as a header size of zero.
std::string lzh(const std::vector<Member>& members, int level) {
  std::string out;
  for (const auto& m : members) {
    const auto size = static_cast<std::uint32_t>(m.data.size());
    std::string h;
    // Levels 0 and 1 share one layout: method, sizes, time, attribute 0x20, level, a one-byte name
    // length, the name and the CRC-16 of the data.
    if (level == 0 || level == 1) {
      std::string base;
      base += "-lh0-";
      le32(base, size);  // compressed size (level 1: plus extension headers, none here)
      le32(base, size);
      le32(base, kDosTime);
      base += '\x20';
      base += static_cast<char>(level);
      base += static_cast<char>(m.name.size());
      base += m.name;
      le16(base, crc16(m.data));
      if (level == 1) {
        base += 'U';
        le16(base, 0);  // no extension header
      }
      // The size byte and the checksum byte both cover base only, not the two bytes placed in
      // front of it. The checksum is the byte sum modulo 256.
      unsigned sum = 0;
      for (unsigned char c : base) sum += c;
      h += static_cast<char>(base.size());
      h += static_cast<char>(sum & 0xFF);
      h += base;
    } else if (level == 2) {
      // Level 2 puts the name in extensions. "a/b/c.mid" becomes directory "a\xFFb\xFF", keeping
      // the trailing separator, and file "c.mid".
      std::string dir, file = m.name;
      if (auto slash = m.name.rfind('/'); slash != std::string::npos) {
        dir = m.name.substr(0, slash + 1);
        file = m.name.substr(slash + 1);
        for (char& c : dir)
          if (c == '/') c = '\xFF';
      }
      // Each extension: type, data, then the size of the next one.
      std::vector<std::string> exts;
      exts.push_back(std::string("\x00\x00\x00", 3));  // header CRC, filled in below
      exts.push_back("\x01" + file);
      if (!dir.empty()) exts.push_back("\x02" + dir);
      std::string tail;
      // Each extension is followed by the size of the next one, counting its 2-byte size field,
      // and the last is followed by 0. The first extension's size goes into base instead.
      for (std::size_t i = 0; i < exts.size(); ++i) {
        tail += exts[i];
        le16(tail, i + 1 < exts.size() ? static_cast<std::uint32_t>(exts[i + 1].size() + 2) : 0);
      }
      std::string base;
      base += "-lh0-";
      le32(base, size);
      le32(base, size);
      le32(base, 1735732800);  // unix time
      base += '\x20';
      // The attribute byte is 0x20, then the level. Level 2 has no name length or name in this
      // fixed part.
      base += '\x02';
      le16(base, crc16(m.data));
      base += 'U';
      // The header CRC extension is 3 bytes plus its 2-byte size field, which gives 5.
      le16(base, static_cast<std::uint32_t>(exts.front().size() + 2));
      // Base is always 24 bytes, so the fixed part with the size field is 26. For "c.mid" with no
      // directory, the tail is 5 + 8 = 13 and the total is 2 + 24 + 13 = 39.
      const std::uint32_t total = static_cast<std::uint32_t>(2 + base.size() + tail.size());
      // A header size whose low byte is zero, such as 256, would start with the zero byte that
      // readers treat as the end of the archive.
      if ((total & 0xFF) == 0) throw std::runtime_error("level 2 header size ends in a zero byte");
      le16(h, total);
      h += base + tail;
      // The header CRC covers the whole header with its own field as zero.
      const std::uint16_t hcrc = crc16(h);
      // The 26 is the 2-byte total plus the 24-byte base. The first extension starts there, and
      // its CRC bytes follow its type byte.
      const std::size_t at = 26 + 1;  // fixed part, next-size field, extension type
      h[at] = static_cast<char>(hcrc & 0xFF);
      h[at + 1] = static_cast<char>(hcrc >> 8);
    } else {
      throw std::runtime_error("unknown LZH header level");
    }
    out += h + m.data;
  }
  out += '\0';
  return out;
}

std::string storedRar4(const std::vector<Member>& members) {
  // Every block starts with a 7-byte fixed part: a 2-byte CRC, a type byte, 2-byte flags and a
  // 2-byte size that counts the whole block header. The CRC is the low 16 bits of crc32 over
  // everything after the CRC field.
  auto block = [](std::uint8_t type, std::uint32_t flags, const std::string& rest) {
    std::string body;
    body += static_cast<char>(type);
    le16(body, flags);
    le16(body, static_cast<std::uint32_t>(2 + 1 + 2 + 2 + rest.size()));
    body += rest;
    std::string out;
    le16(out, crc32(body) & 0xFFFF);
    return out + body;
  };
  std::string out("Rar!\x1A\x07\x00", 7);
  // The main archive header carries six zero bytes after its fixed part, 13 bytes in all.
  out += block(0x73, 0, std::string(6, '\0'));
  for (const auto& m : members) {
    const auto size = static_cast<std::uint32_t>(m.data.size());
    std::string rest;
    le32(rest, size);  // packed
    le32(rest, size);  // unpacked
    rest += '\x02';    // Win32
    le32(rest, crc32(m.data));
    le32(rest, kDosTime);
    rest += '\x14';  // version 2.0 to unpack
    rest += '\x30';  // stored
    le16(rest, static_cast<std::uint32_t>(m.name.size()));
    le32(rest, 0x20);
    rest += m.name;
    // The 0x8000 flag marks a block followed by data, here the packed size in bytes, which is why
    // the member's data is appended right after the header.
    out += block(0x74, 0x8000, rest) + m.data;
  }
  // The end-of-archive block has no body, so it is only the 7 fixed bytes.
  out += block(0x7B, 0x4000, "");
  return out;
}

}  // namespace tovela::testarchive
