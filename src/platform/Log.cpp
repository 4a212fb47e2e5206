// SPDX-License-Identifier: MIT
#include "platform/Log.h"

#include <utility>

namespace tovela::log {

namespace {
// The sink is a function-local static built on first use, so setSink and write always share one
// instance.
Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

std::string_view name(Category category) {
  switch (category) {
    case Category::Engine:
      return "engine";
    case Category::Converter:
      return "converter";
    case Category::Archive:
      return "archive";
    case Category::SoundFont:
      return "soundfont";
    case Category::Handoff:
      return "handoff";
    case Category::Files:
      return "files";
  }
  // Reached only by a value outside the enum's listed categories.
  return "core";
}

void setSink(Sink s) { sink() = std::move(s); }

void write(Category category, Level level, std::string_view text) {
  // An empty sink tests false, so nothing is written until setSink installs one.
  if (const Sink& s = sink()) s(category, level, text);
}

}  // namespace tovela::log
