// SPDX-License-Identifier: MIT
#include "model/Collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "platform/TextCodec.h"

namespace tovela {

namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

UCollator* japaneseCollator() {
  static const std::unique_ptr<UCollator, CollatorCloser> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ja", &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c = ucol_open("", &status);  // the root order still interleaves the kana
    }
    if (c) ucol_setStrength(c, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, CollatorCloser>(c);
  }();
  return collator.get();
}

}  // namespace

std::string CollationKey(std::string_view utf8) {
  UCollator* collator = japaneseCollator();
  // Bytes no encoding explains are shown as what they read as; the key follows what is shown.
  const std::string shown = text::forDisplay(utf8);
  if (!collator) return shown;
  std::vector<UChar> utf16(shown.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, shown.data(),
                       static_cast<int32_t>(shown.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return shown;
  std::string key(static_cast<std::size_t>(length) * 4 + 16, '\0');
  int32_t needed =
      ucol_getSortKey(collator, utf16.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                      static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed = ucol_getSortKey(collator, utf16.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                             needed);
  }
  // The key ends in a zero byte of its own: left out, a shorter name sorts first.
  key.resize(needed > 0 ? static_cast<std::size_t>(needed) - 1 : 0);
  return key;
}

}  // namespace tovela
