// SPDX-License-Identifier: MIT
#pragma once
// Diagnostics that are not messages to the user: engine failures, converter warnings,
// archive and SoundFont problems, hand-off decisions. The core writes them to one sink; the
// program installs a sink that forwards to Qt's logging categories ("tovela.engine", ...),
// which show warnings; QT_LOGGING_RULES turns on info and debug. Without a sink nothing is
// written.
#include <functional>
#include <string_view>

namespace tovela::log {

enum class Category { Engine, Converter, Archive, SoundFont, Handoff, Files };
enum class Level { Debug, Info, Warning };

// The category's name as the program's logging rules spell it ("engine", "converter", ...).
std::string_view name(Category category);

using Sink = std::function<void(Category, Level, std::string_view)>;
// Replaces the sink (empty: nothing is written). Set once at start-up, before other threads
// run; writing is safe from any thread.
void setSink(Sink sink);

void write(Category category, Level level, std::string_view text);
inline void debug(Category c, std::string_view text) { write(c, Level::Debug, text); }
inline void info(Category c, std::string_view text) { write(c, Level::Info, text); }
inline void warning(Category c, std::string_view text) { write(c, Level::Warning, text); }

}  // namespace tovela::log
