// SPDX-License-Identifier: MIT
#include "platform/CassetteLayout.h"

#include <charconv>

namespace tovela::casfile {

bool parseLayoutNumber(std::string_view line, long long& out) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  // "+" and "-" both: from_chars takes only the minus, and "+-4" stays refused.
  if (!line.empty() && line.front() == '+') {
    line.remove_prefix(1);
    if (!line.empty() && line.front() == '-') return false;
  }
  if (line.empty()) return false;
  const char* last = line.data() + line.size();
  auto r = std::from_chars(line.data(), last, out);
  return r.ec == std::errc() && r.ptr == last;
}

template <typename Line>
Layout readLayout(const std::vector<Line>& t) {
  Layout out;
  const std::size_t n = t.size();
  if (n <= 5) return out;
  if (std::string_view(t[n - 2]) != kSeparatorLine) {
    out.error = LayoutError::Version;
    return out;
  }
  // The count must point just past the first "---": the index, the position and that line
  // stand before the first title, so 2 <= count <= n - 3.
  long long d = 0;
  if (!parseLayoutNumber(t[n - 1], d) || d < 2 || d > static_cast<long long>(n) - 3 ||
      std::string_view(t[n - static_cast<std::size_t>(d) - 1]) != kSeparatorLine) {
    out.error = LayoutError::Damaged;
    return out;
  }
  out.titleBegin = n - static_cast<std::size_t>(d);
  out.pathEnd = out.titleBegin - 3;
  out.titleEnd = n - 2;
  for (std::size_t k = out.titleBegin; k < out.titleEnd; ++k)
    if (std::string_view(t[k]) == kSeparatorLine) out.titleEnd = k;
  return out;
}

template Layout readLayout(const std::vector<std::string>&);
template Layout readLayout(const std::vector<std::string_view>&);

}  // namespace tovela::casfile
