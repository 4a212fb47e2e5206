// SPDX-License-Identifier: MIT
#pragma once
// Small song files written by the tests: PCM WAVE tones and silence, and Standard MIDI Files
// built byte by byte, so every fixture shows exactly what the file holds.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tovela::midi::testing {

using Bytes = std::vector<std::uint8_t>;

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
    return ev(delta, {0xFF, 0x51, 0x03, std::uint8_t(usPerQuarter >> 16),
                      std::uint8_t(usPerQuarter >> 8), std::uint8_t(usPerQuarter)});
  }
  TrackBuilder& note(std::uint32_t delta, int ch, int key, int vel) {
    return ev(delta, {std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel)});
  }
  TrackBuilder& end(std::uint32_t delta = 0) { return ev(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes smf(int format, int division, const std::vector<TrackBuilder>& tracks) {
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
    const auto n = std::uint32_t(t.body.size());
    const Bytes head = {'M',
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
  const Bytes info = {'I', 'N', 'F', 'O', 'x'};
  Bytes out = {'R', 'I', 'F', 'F'};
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

namespace tovela::fakes {

namespace detail {
// A 16-bit mono PCM WAVE file of `frames` samples at `rate`, each from `sample(i)`.
template <class Sample>
std::string Wav(std::uint32_t frames, int rate, Sample&& sample) {
  std::string out;
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto r = static_cast<std::uint32_t>(rate);
  out += "RIFF";
  le(36 + frames * 2, 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(r, 4);
  le(r * 2, 4);
  le(2, 2);
  le(16, 2);
  out += "data";
  le(frames * 2, 4);
  out.reserve(out.size() + frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) le(static_cast<std::uint16_t>(sample(i)), 2);
  return out;
}

inline std::uint32_t Frames(int ms, int rate) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) *
                                    static_cast<std::uint64_t>(ms) / 1000);
}
}  // namespace detail

// A sine tone of `ms` milliseconds (16-bit mono).
inline std::string WavTone(int ms, int rate = 22050) {
  return detail::Wav(detail::Frames(ms, rate), rate, [](std::uint32_t i) {
    return static_cast<std::int16_t>(6000 * std::sin(i * 0.0627));
  });
}

// Silence of `ms` milliseconds (16-bit mono).
inline std::string WavSilence(int ms, int rate = 8000) {
  return detail::Wav(detail::Frames(ms, rate), rate, [](std::uint32_t) { return std::int16_t{0}; });
}

// Bytes that look like MPEG audio frames: enough for a tag reader to take the file as MP3.
inline std::string MpegBody() {
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::string out;
  for (int i = 0; i < 4; ++i) out += frame;
  return out;
}

// An ID3v2.4 tag: UTF-8 text frames (several values of one frame separated by "\0") and,
// when `frontCover` is not empty, an attached picture (APIC) of the front cover.
inline std::string Id3v2(const std::vector<std::pair<std::string, std::string>>& frames,
                         const std::string& frontCover = {}) {
  auto syncsafe = [](std::size_t n) {
    std::string s(4, '\0');
    for (int i = 3; i >= 0; --i, n >>= 7)
      s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
    return s;
  };
  auto frame = [&](const std::string& id, const std::string& data) {
    return id + syncsafe(data.size()) + std::string(2, '\0') + data;
  };
  std::string body;
  for (const auto& [id, value] : frames) body += frame(id, "\x03" + value);
  if (!frontCover.empty())
    // Latin-1 texts, the MIME type, picture type 3 (front cover), an empty description.
    body += frame("APIC", std::string("\0image/jpeg\0\x03\0", 14) + frontCover);
  body += std::string(16, '\0');  // padding
  return std::string("ID3\x04\x00\x00", 6) + syncsafe(body.size()) + body;
}

// Format 0, 480 ticks a quarter at 120 beats a minute: `notes` quarter notes of 500 ms each.
inline std::string MidiTune(int notes) {
  midi::testing::TrackBuilder t;
  t.tempo(0, 500000).ev(0, {0xC0, 0x00});  // piano
  for (int i = 0; i < notes; ++i) {
    const auto key = static_cast<std::uint8_t>(60 + i % 12);
    t.note(0, 0, key, 100).ev(480, {0x80, key, 0});
  }
  return midi::testing::asString(midi::testing::smf(0, 480, {t.end()}));
}

// Format 0 at 120 beats a minute: a C major chord held for `ms` (a multiple of 10).
inline std::string MidiChord(int ms) {
  midi::testing::TrackBuilder t;
  t.tempo(0, 500000);
  for (std::uint8_t key : {60, 64, 67}) t.note(0, 0, key, 100);
  t.ev(static_cast<std::uint32_t>(ms * 480 / 500), {0x80, 60, 0});
  for (std::uint8_t key : {64, 67}) t.ev(0, {0x80, key, 0});
  return midi::testing::asString(midi::testing::smf(0, 480, {t.end()}));
}

}  // namespace tovela::fakes
