// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as "Tovela.ini". Reading never fails; writing one key changes
// that key alone; the text survives a write and a re-read.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../FuzzCheck.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

using tovela::IniFile;
namespace text = tovela::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::parse(text::decodeText(bytes).text);

  static const char* const kKeys[][2] = {
      {"CASSET", "FileName"}, {"CASSET", "Return"}, {"SETUP", "Interval"}, {"SETUP", "History"},
      {"SETUP", "History1"},  {"VIEW", "Width"},    {"MIRUSUKE", "How"},   {"SHELL", "ShellEx"}};
  std::string before[std::size(kKeys)];
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    before[i] = ini.readString(kKeys[i][0], kKeys[i][1], "\x01");
    (void)ini.readInt(kKeys[i][0], kKeys[i][1], 7);
    (void)ini.readBool(kKeys[i][0], kKeys[i][1], true);
  }

  // A value made of the input's letters and digits, written to one key.
  std::string value;
  for (unsigned char c : bytes)
    if (std::isalnum(c)) value += static_cast<char>(c);
  const std::size_t k = size % std::size(kKeys);
  ini.writeString(kKeys[k][0], kKeys[k][1], value);
  CHECK(ini.readString(kKeys[k][0], kKeys[k][1], "\x01") == value);
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (i != k) CHECK(ini.readString(kKeys[i][0], kKeys[i][1], "\x01") == before[i]);

  // The file form reads back as the same lines.
  const std::string file = text::encode(ini.text());
  CHECK(IniFile::parse(text::decodeText(file).text).lines() == ini.lines());
  return 0;
}
