// SPDX-License-Identifier: MIT
// The hand-off file on any lines: batches split at blank lines hold only names, in order, and
// batches joined again split into the same batches.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cassette/Handoff.h"
#include "model/Paths.h"
#include "platform/TextCodec.h"

using namespace tovela;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = text::splitLines(text::decodeText(bytes).text);
  const auto batches = SplitBatches(lines);
  std::vector<std::string> joined;
  for (const auto& batch : batches) {
    if (batch.empty()) std::abort();
    for (const auto& name : batch)
      if (IsBlankLine(name)) std::abort();
    if (!joined.empty()) joined.emplace_back();
    joined.insert(joined.end(), batch.begin(), batch.end());
  }
  if (SplitBatches(joined) != batches) std::abort();
  return 0;
}
