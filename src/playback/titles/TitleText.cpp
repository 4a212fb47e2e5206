/*
 * Trims trailing half-width and U+3000 spaces from text, and turns song-file bytes into UTF-8:
 * valid UTF-8 is kept minus a leading byte-order mark, anything else is read as CP932.
 */
#include "playback/titles/TitleText.h"

#include "platform/TextCodec.h"

namespace tovela::titles_detail {

std::string TrimTrailingSpaces(std::string_view text) {
  constexpr std::string_view kWide = "\xE3\x80\x80";  // U+3000 in UTF-8
  std::size_t end = text.size();
  // One blank of either kind goes per round, so mixed runs of both trim fully.
  while (end > 0) {
    if (text[end - 1] == ' ') {
      --end;
    } else if (end >= kWide.size() && text.substr(end - kWide.size(), kWide.size()) == kWide) {
      end -= kWide.size();
    } else {
      break;
    }
  }
  return std::string(text.substr(0, end));
}

std::string DecodeText(std::string_view bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text::isValidUtf8(bytes)) {
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return std::string(bytes);
  }
  return text::fromCp932(bytes);
}

}  // namespace tovela::titles_detail
