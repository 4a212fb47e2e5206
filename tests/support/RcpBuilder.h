// SPDX-License-Identifier: MIT
#pragma once
// Builds small Recomposer files byte by byte for the tests, in either layout.
#include <cstdint>
#include <string>
#include <vector>

#include "playback/recomposer/Recomposer.h"

namespace tovela::testing {

using recomposer::Layout;
using Bytes = std::vector<std::uint8_t>;

// One track as build() writes it: a header (0x2C bytes in V2, 0x2E in V3) with the track number,
// channel, shifts, mode and name, then the events in order, the end mark when endMark holds, and
// afterEnd last.
struct RcpTrack {
  int channel = 0;    // 0..31, 0xFF = none
  int keyShift = 0;   // raw byte
  int stepShift = 0;  // raw byte
  int mode = 0;
  // Only the first 36 bytes are written; shorter names are padded with spaces.
  std::string name;
  std::vector<Bytes> events;  // raw events in the file's layout
  bool endMark = true;        // append FE
  Bytes afterEnd;             // bytes after the end mark, counted in the stored size
  int sizeDelta = 0;          // corrupts the stored size
};

class RcpBuilder {
 public:
  explicit RcpBuilder(Layout layout = Layout::V2) : layout_(layout) {}

  Layout layout() const { return layout_; }
  // One event: cmd, step (p0), gate/value A (p1), velocity/value B (p2).
  Bytes ev(int cmd, unsigned p0 = 0, unsigned p1 = 0, unsigned p2 = 0) const {
    // V2 events are four bytes, each value cut to its low byte; V3 events are six: cmd, p2, then
    // p0 and p1 as little-endian 16-bit values. ev(0x90, 0x1E0, 10, 100) gives 90 E0 0A 64 in V2
    // and 90 64 E0 01 0A 00 in V3.
    if (layout_ == Layout::V2)
      return {std::uint8_t(cmd), std::uint8_t(p0), std::uint8_t(p1), std::uint8_t(p2)};
    return {std::uint8_t(cmd),     std::uint8_t(p2), std::uint8_t(p0),
            std::uint8_t(p0 >> 8), std::uint8_t(p1), std::uint8_t(p1 >> 8)};
  }
  Bytes note(int k, unsigned step, unsigned gate, unsigned vel = 100) const {
    // The key number is the command byte itself, so note(60, 48, 40) is event 60 with step 48,
    // gate 40 and velocity 100.
    return ev(k, step, gate, vel);
  }
  // A continuation event carrying data bytes (2 in v2, 5 in v3; padded with F7).
  Bytes cont(Bytes data) const {
    std::size_t n = layout_ == Layout::V2 ? 2 : 5;
    // resize both pads with F7 and cuts longer data, so each continuation is exactly one event
    // wide: F7 00 d d in V2, F7 d d d d d in V3.
    data.resize(n, 0xF7);
    Bytes e = layout_ == Layout::V2 ? Bytes{0xF7, 0} : Bytes{0xF7};
    e.insert(e.end(), data.begin(), data.end());
    return e;
  }
  // The events after a 98/F6 that carry data.
  std::vector<Bytes> conts(Bytes data) const {
    std::vector<Bytes> out;
    std::size_t n = layout_ == Layout::V2 ? 2 : 5;
    // Splits the data into chunks of n bytes; cont() pads the last short chunk. Five bytes in V2
    // give three events, the third holding one data byte and one F7.
    for (std::size_t i = 0; i < data.size(); i += n)
      out.push_back(cont(Bytes(data.begin() + i, data.begin() + std::min(data.size(), i + n))));
    return out;
  }

  std::string title;
  int timebase = 48;
  int tempo = 120;
  int sigNum = 4, sigDen = 4;
  int key = 0;
  int playBias = 0;
  int trackCountField = -1;  // -1: the number of tracks
  std::string cm6, gsd;
  // Each entry is padded with F7, or cut, to 24 bytes in V2 and 25 in V3.
  Bytes userExclusive[8];
  std::vector<RcpTrack> tracks;

  // The reference points into the vector, so a later track() may move it; fill each track before
  // adding the next.
  RcpTrack& track(int channel = 0) {
    tracks.push_back({});
    tracks.back().channel = channel;
    return tracks.back();
  }

  std::string build() const {
    const bool v2 = layout_ == Layout::V2;
    // The fixed header block starts zero-filled, so every field not set below stays 0.
    std::string d(v2 ? 0x586 : 0xC98, '\0');
    // Writes s into exactly max bytes at `at`, padding with spaces and cutting longer text.
    auto put = [&](std::size_t at, const std::string& s, std::size_t max) {
      for (std::size_t i = 0; i < max; ++i) d[at + i] = i < s.size() ? s[i] : ' ';
    };
    if (v2) {
      // The 30 signature characters plus two zero bytes fill the first 32 bytes.
      std::string sig = std::string("RCM-PC98V2.0(C)COME ON MUSIC\r\n", 30) + std::string(2, '\0');
      d.replace(0, 32, sig);
      put(0x20, title, 0x40);
      put(0x60, "", 0x150);
      d[0x1C0] = char(timebase & 0xFF);
      // The timebase is split: with 480, E0 goes to 0x1C0 and 01 to 0x1E7.
      d[0x1E7] = char(timebase >> 8);
      d[0x1C1] = char(tempo);
      d[0x1C2] = char(sigNum);
      d[0x1C3] = char(sigDen);
      d[0x1C4] = char(key);
      d[0x1C5] = char(playBias);
      put(0x1C6, cm6, 0x10);
      put(0x1D6, gsd, 0x10);
      // Without an override the count is 18 for up to 18 tracks and 36 above that, so 19 tracks
      // store 36 and no tracks store 18.
      d[0x1E6] = char(trackCountField >= 0 ? trackCountField : (tracks.size() > 18 ? 36 : 18));
      for (int i = 0; i < 8; ++i) {
        Bytes u = userExclusive[i];
        u.resize(24, 0xF7);
        // Each user exclusive sits in a 48-byte slot from 0x406, its data 24 bytes into the slot.
        for (int j = 0; j < 24; ++j) d[0x406 + i * 48 + 24 + j] = char(u[j]);
      }
    } else {
      d.replace(0, 32, std::string("COME ON MUSIC RECOMPOSER RCP3.0") + std::string(1, '\0'));
      put(0x20, title, 0x80);
      put(0xA0, "", 0x168);
      int count = trackCountField >= 0 ? trackCountField : (tracks.size() > 18 ? 36 : 18);
      d[0x208] = char(count);
      d[0x20A] = char(timebase & 0xFF);
      d[0x20B] = char(timebase >> 8);
      // V3 stores the tempo as 16 bits where V2 keeps only one byte.
      d[0x20C] = char(tempo & 0xFF);
      d[0x20D] = char(tempo >> 8);
      d[0x20E] = char(sigNum);
      d[0x20F] = char(sigDen);
      d[0x210] = char(key);
      d[0x211] = char(playBias);
      put(0x298, gsd, 0x10);
      put(0x2B8, cm6, 0x10);
      for (int i = 0; i < 8; ++i) {
        Bytes u = userExclusive[i];
        u.resize(25, 0xF7);
        for (int j = 0; j < 25; ++j) d[0xB18 + i * 48 + 23 + j] = char(u[j]);
      }
    }
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      const RcpTrack& tr = tracks[t];
      std::string body;
      for (const Bytes& e : tr.events) body.append(e.begin(), e.end());
      if (tr.endMark) {
        // The end mark is one whole event of FE bytes in the layout's width.
        Bytes fe = v2 ? Bytes{0xFE, 0xFE, 0xFE, 0xFE} : Bytes{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
        body.append(fe.begin(), fe.end());
      }
      body.append(tr.afterEnd.begin(), tr.afterEnd.end());
      std::string h(v2 ? 0x2C : 0x2E, '\0');
      // For one V2 event and the end mark: 0x2C + 4 + 4 = 52.
      std::size_t size = h.size() + body.size() + tr.sizeDelta;
      std::size_t at = v2 ? 2 : 4;
      if (v2) {
        // Bits 2 to 7 of the size go in the first byte, with bits 16 and 17 in its low two bits.
        // Size 0x10034 gives 35 00.
        h[0] = char((size & 0xFC) | ((size >> 16) & 3));
        h[1] = char(size >> 8);
      } else {
        // V3 stores the size as four little-endian bytes.
        for (int i = 0; i < 4; ++i) h[i] = char(size >> (8 * i));
      }
      // Tracks are numbered from 1; the byte after the number stays zero.
      h[at] = char(t + 1);
      h[at + 2] = char(tr.channel);
      h[at + 3] = char(tr.keyShift);
      h[at + 4] = char(tr.stepShift);
      h[at + 5] = char(tr.mode);
      for (std::size_t i = 0; i < 36; ++i) h[at + 6 + i] = i < tr.name.size() ? tr.name[i] : ' ';
      // Tracks follow the header block and each other with no gap.
      d += h + body;
    }
    return d;
  }

 private:
  Layout layout_;
};

}  // namespace tovela::testing
