// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a MIDI file, read both ways (every event with its payload, and
// the sequencer's play form). Both must stay in bounds and agree: the play form holds the
// full reading's channel events in play order, at times that never go backwards, inside the
// song's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../FuzzCheck.h"
#include "platform/midi/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovela::midi;
  auto file = MidiFile::parse(data, size);
  // A small bound, so that inputs stay fast; the bound itself is exercised as well.
  auto song = Song::parse(data, size, 44100, nullptr, {}, 20000);
  if (!file) {
    CHECK(!song);
    return 0;
  }
  TempoMap map(*file);
  CHECK(map.lengthMs() >= 0);
  (void)map.msToTick(map.lengthMs());
  (void)map.msToTick(1e300);
  if (!song) return 0;  // more events than the bound
  CHECK(song->lengthMs() >= 0 && song->lengthMs() <= kMaxSongMs);
  CHECK(song->cut() || song->lengthMs() == map.lengthMs());
  std::size_t channel = 0;
  for (const auto& e : file->merged())
    if (e.status < 0xF0) ++channel;
  std::size_t seen = 0;
  std::uint32_t last = 0;
  for (const Song::Event& e : song->events()) {
    CHECK(e.frame >= last && e.frame <= song->lengthFrames());
    last = e.frame;
    if (e.status == 0xF0) {
      CHECK(!song->exclusive(e).empty());
    } else {
      CHECK(e.status >= 0x80 && e.status < 0xF0 && e.data[0] < 0x80 && e.data[1] < 0x80);
      ++seen;
    }
  }
  CHECK(song->cut() ? seen <= channel : seen == channel);
  return 0;
}
