// SPDX-License-Identifier: MIT
// The cassette reader on any bytes: it never fails, and what it reads survives the writer: a
// cassette written from what was read reads back as the same songs, index and position (a
// title that shifted onto another song, or a song that vanished, would differ).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/CassetteCodec.h"
#include "platform/TextCodec.h"

using namespace tovela;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = text::splitLines(text::decodeText(bytes).text);
  const DecodedCassette first = DecodeCassette(lines);
  if (first.error != CassetteLayoutError::None) return 0;
  for (const Song& song : first.songs)
    if (song.title.empty() || song.title == kSeparatorLine)
      std::abort();  // no title line could hold it

  const auto written = EncodeCassette(first.songs, first.index, first.position);
  const DecodedCassette again = DecodeCassette(written);
  if (again.error != CassetteLayoutError::None || again.songs != first.songs) std::abort();
  if (!again.hasPlace) std::abort();
  if (first.hasPlace && (again.index != first.index || again.position != first.position))
    std::abort();
  // And through the file's bytes. (Bytes no encoding explains stay as they are only where the
  // file's own encoding keeps them apart from their neighbours: a text whose CP932 form reads
  // as UTF-8 and whose odd bytes form UTF-8 characters together has no form that keeps both.)
  const std::string joined = text::joinLines(written);
  if (!text::hasRawBytes(joined)) {
    const DecodedCassette fromBytes =
        DecodeCassette(text::splitLines(text::decodeText(text::encode(joined)).text));
    if (fromBytes.songs != first.songs) std::abort();
  }
  return 0;
}
