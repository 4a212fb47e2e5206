// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a cassette for hensuke. The conversion keeps the number of
// lines and every line end, leaves every line but the song paths byte for byte, never makes
// a line empty, and a second pass over a file read one way only changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../FuzzCheck.h"
#include "converter/Converter.h"
#include "converter/PathRules.h"
#include "converter/TextFile.h"

namespace {

// A file system where a path exists when its bytes add up to an even number: both readings
// of ambiguous text get their turn.
bool fakeExists(const std::string& path) {
  unsigned sum = 0;
  for (unsigned char c : path) sum += c;
  return sum % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string base = "/home/user/cas/mix.cas";
  const hensuke::Conversion conv = hensuke::convertCassette(bytes, base, fakeExists);
  const hensuke::TextFile in = hensuke::parseText(bytes);
  if (conv.status == hensuke::Conversion::Status::BadLayout) {
    CHECK(!hensuke::pathLineCount(in.texts()));
    return 0;
  }
  if (conv.status != hensuke::Conversion::Status::Converted) return 0;
  // A BOM added to keep the reading is no line of the file.
  std::string_view out = conv.bytes;
  if (in.encoding != tovela::text::Encoding::Utf8Bom && out.substr(0, 3) == "\xEF\xBB\xBF")
    out.remove_prefix(3);
  const hensuke::TextFile converted = hensuke::parseText(out);
  CHECK(converted.lines.size() == in.lines.size());
  const std::size_t paths = *hensuke::pathLineCount(in.texts());
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    CHECK(converted.lines[i].ending == in.lines[i].ending);
    if (i >= paths)
      CHECK(converted.lines[i].raw == in.lines[i].raw);
    else
      CHECK(!converted.lines[i].raw.empty() || in.lines[i].raw.empty());
  }
  // A second pass changes nothing, and the file reads as it did.
  if (!in.ambiguous) {
    const hensuke::Conversion again = hensuke::convertCassette(conv.bytes, base, fakeExists);
    CHECK(again.status == hensuke::Conversion::Status::Converted && again.bytes == conv.bytes);
    const hensuke::TextFile reread = hensuke::parseText(conv.bytes);
    const bool utf8 = in.encoding == tovela::text::Encoding::Utf8 ||
                      in.encoding == tovela::text::Encoding::Utf8Bom;
    if (utf8) CHECK(reread.encoding != tovela::text::Encoding::Cp932);
    if (!utf8)
      CHECK(reread.encoding == tovela::text::Encoding::Cp932 ||
            reread.encoding == tovela::text::Encoding::Ascii);
  }
  return 0;
}
