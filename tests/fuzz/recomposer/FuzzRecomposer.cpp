// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes through the Recomposer converter. Every output must be a MIDI file
// our own reader accepts, no larger than its budgets allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/midi/MidiFile.h"
#include "playback/recomposer/Recomposer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovela::recomposer::Options opt;
  // Smaller bounds than a real conversion, so each input stays fast.
  opt.maxCommands = 200'000;
  opt.maxOutputEvents = 50'000;
  opt.maxOutputBytes = 1u << 20;
  auto result =
      tovela::recomposer::convert(std::string_view(reinterpret_cast<const char*>(data), size), opt);
  if (!result) return 0;
  const auto* smf = reinterpret_cast<const std::uint8_t*>(result->smf.data());
  if (!tovela::midi::MidiFile::parse(smf, result->smf.size())) std::abort();
  // Event bytes, plus per event a delta time, a length and a status (events and tempo glide
  // steps, each at most the event budget), plus the headers of at most 73 tracks.
  if (result->smf.size() > opt.maxOutputBytes + 2 * 12 * opt.maxOutputEvents + (64u << 10))
    std::abort();
  return 0;
}
