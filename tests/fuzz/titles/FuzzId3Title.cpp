// SPDX-License-Identifier: MIT
// Any bytes as the end of an MP3 file: the ID3v1 rule must stay inside the tag and return
// valid UTF-8 that never ends in a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"
#include "titles/SongTitle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string title = tovela::ReadId3TitleFromBytes(bytes);
  if (!tovela::text::isValidUtf8(title)) std::abort();
  if (!title.empty() && (title.back() == ' ' || title != tovela::text::trimTrailingBlanks(title)))
    std::abort();
  if (size < 128 && !title.empty()) std::abort();
  return 0;
}
