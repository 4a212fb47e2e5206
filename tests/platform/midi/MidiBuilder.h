/*
 * Builds Standard MIDI File images in memory so tests can feed exact bytes to the parser.
 * TrackBuilder gathers one track body, where each event is a variable-length delta time followed
 * by raw bytes. smf puts the bodies behind an MThd header and wraps each in an MTrk chunk with a
 * big-endian length. It adds no end-of-track event, so callers append end() themselves. rmid can
 * then wrap the finished image in a RIFF container with little-endian sizes.
 */
#pragma once
// Writes small Standard MIDI Files byte by byte for the tests, so every fixture shows exactly
// what the file holds.
#include <cstdint>
#include <string>
#include <vector>

namespace tovela::midi::testing {

using Bytes = std::vector<std::uint8_t>;

// Emits 7-bit groups with the most significant group first, setting the high bit on every byte but
// the last. For example, 480 (0x1E0) is stored in buf as 0x60, 0x83 and written out as 0x83 0x60.
inline void putVlq(Bytes& out, std::uint32_t v) {
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7f;
  while (v >>= 7) buf[n++] = 0x80 | (v & 0x7f);
  while (n) out.push_back(buf[--n]);
}

// One track: events appended with delta times; raw() for deliberately odd encodings.
struct TrackBuilder {
  Bytes body;
  TrackBuilder& raw(std::initializer_list<std::uint8_t> b) {
    body.insert(body.end(), b);
    return *this;
  }
  TrackBuilder& ev(std::uint32_t delta, std::initializer_list<std::uint8_t> b) {
    putVlq(body, delta);
    return raw(b);
  }
  TrackBuilder& tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    // The tempo takes three big-endian bytes, so any bits of usPerQuarter above bit 23 are
    // dropped.
    return ev(delta, {0xFF, 0x51, 0x03, std::uint8_t(usPerQuarter >> 16),
                      std::uint8_t(usPerQuarter >> 8), std::uint8_t(usPerQuarter)});
  }
  TrackBuilder& note(std::uint32_t delta, int ch, int key, int vel) {
    return ev(delta, {std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel)});
  }
  TrackBuilder& end(std::uint32_t delta = 0) { return ev(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes smf(int format, int division, const std::vector<TrackBuilder>& tracks) {
  // The track count is written as one byte with a zero high byte. The division keeps its sign
  // bits, so (0x100-25)<<8|40 becomes 0xE7 0x28.
  Bytes out = {'M',
               'T',
               'h',
               'd',
               0,
               0,
               0,
               6,
               0,
               std::uint8_t(format),
               0,
               std::uint8_t(tracks.size()),
               std::uint8_t(division >> 8),
               std::uint8_t(division)};
  for (const auto& t : tracks) {
    std::uint32_t n = std::uint32_t(t.body.size());
    Bytes head = {'M',
                  'T',
                  'r',
                  'k',
                  std::uint8_t(n >> 24),
                  std::uint8_t(n >> 16),
                  std::uint8_t(n >> 8),
                  std::uint8_t(n)};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), t.body.begin(), t.body.end());
  }
  return out;
}

inline void putLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The RIFF "RMID" wrapper around an SMF image (with an odd-sized chunk before "data").
inline Bytes rmid(const Bytes& smfBytes) {
  Bytes info = {'I', 'N', 'F', 'O', 'x'};
  Bytes out = {'R', 'I', 'F', 'F'};
  // The size counts "RMID" (4), the LIST header (8), the five info bytes plus a pad byte, the data
  // header (8) and the SMF image.
  putLe32(out, std::uint32_t(4 + 8 + info.size() + 1 + 8 + smfBytes.size()));
  out.insert(out.end(), {'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T'});
  putLe32(out, std::uint32_t(info.size()));
  out.insert(out.end(), info.begin(), info.end());
  out.push_back(0);  // pad byte
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe32(out, std::uint32_t(smfBytes.size()));
  out.insert(out.end(), smfBytes.begin(), smfBytes.end());
  return out;
}

inline std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace tovela::midi::testing
