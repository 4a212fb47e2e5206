// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a text file of the program, and as a program string.
// Properties: a decoded text reads back the same after a write, and a second write gives
// the same bytes; a file the rule reads as CP932 (or ASCII) is written back byte for byte,
// and so is a file with a BOM that is written with one; display forms are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../FuzzCheck.h"
#include "platform/TextCodec.h"

namespace text = tovela::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const text::Reading r = text::decodeText(bytes);
  const text::Detection d = text::detect(bytes);
  CHECK(r.encoding == d.encoding);
  CHECK(r.utf8Alternative.has_value() == d.ambiguous);
  if (r.utf8Alternative) CHECK(*r.utf8Alternative == bytes && text::isValidUtf8(bytes));

  const std::string written = text::encode(r.text);
  CHECK(text::decodeText(written).text == r.text);
  CHECK(text::encode(text::decodeText(written).text) == written);
  if (r.encoding == text::Encoding::Ascii || r.encoding == text::Encoding::Cp932)
    CHECK(written == bytes);
  if (r.encoding == text::Encoding::Utf8Bom && written.rfind("\xEF\xBB\xBF", 0) == 0)
    CHECK(written == bytes);
  CHECK(text::isValidUtf8(text::forDisplay(r.text)));
  CHECK(text::isValidUtf8(text::decode(bytes)));
  CHECK(text::isValidUtf8(text::fromCp932(bytes)));

  // The same bytes as a name from the file system.
  const std::string name = text::fromDiskBytes(bytes);
  CHECK(text::toDiskBytes(name) == bytes);
  CHECK(text::decodeText(text::encode(name)).text == name);
  CHECK(text::isValidUtf8(text::forDisplay(bytes)));
  if (auto cp = text::toCp932(name)) CHECK(!cp->empty() || bytes.empty());

  // Lines and byte counts.
  for (const std::string& line : text::splitLines(r.text))
    CHECK(line.find_first_of("\r\n") == std::string::npos);
  const std::string cut = text::cutCp932(r.text, size / 2);
  CHECK(r.text.compare(0, cut.size(), cut) == 0);
  CHECK(text::cp932Length(cut) <= size / 2);
  return 0;
}
