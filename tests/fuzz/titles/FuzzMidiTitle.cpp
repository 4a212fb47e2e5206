// SPDX-License-Identifier: MIT
// Any bytes as a MIDI file: the scan must stay in bounds and return valid UTF-8 of at most
// 1024 CP932 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/TextCodec.h"
#include "titles/SongTitle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string title = tovela::ReadMidiTitleFromBytes(bytes);
  if (!tovela::text::isValidUtf8(title)) std::abort();
  if (tovela::text::cp932Length(title) > 1024) std::abort();  // no title is longer
  return 0;
}
