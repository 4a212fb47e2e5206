// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a song for the sequencer. The song is played for a few
// buffers, sought to places taken from the input (the start, the middle, the end and beyond)
// and played again; the sequencer must stay in bounds, never render more than asked, and
// stand at the end of the song once it has rendered all of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../FuzzCheck.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Sequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovela::midi;
  constexpr int kRate = 8000;  // fewer frames to render per millisecond of song
  auto song = Song::parse(data, size, kRate, nullptr, {}, 20000);
  if (!song) return 0;
  static Sequencer* seq = new Sequencer(kRate);  // one synthesizer for every input
  const double length = song->lengthMs();
  seq->setSong(std::move(*song));
  std::vector<float> pcm(2 * 1024);
  auto play = [&](int buffers) {
    for (int i = 0; i < buffers; ++i) {
      const std::int64_t before = seq->positionFrames();
      const std::size_t n = seq->render(pcm.data(), 1024);
      CHECK(n <= 1024 && seq->positionFrames() == before + std::int64_t(n));
      CHECK(seq->positionFrames() <= seq->lengthFrames());
      if (n < 1024) {
        CHECK(seq->atEnd());
        break;
      }
    }
  };
  play(3);
  double where[] = {length / 2, length, length * 2, -1.0, 0.0};
  if (size >= 8) {
    double fromInput;
    std::memcpy(&fromInput, data + size - 8, 8);
    where[3] = fromInput;  // anything, NaN and infinities included
  }
  for (double ms : where) {
    seq->seek(ms);
    CHECK(seq->positionFrames() >= 0 && seq->positionFrames() <= seq->lengthFrames());
    play(2);
  }
  return 0;
}
