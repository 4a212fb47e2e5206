// SPDX-License-Identifier: MIT
#pragma once
// The hand-off's second channel: when the data folder cannot take the hand-off file (full, or
// read-only), a later copy gives its names to the running copy over the session bus, through
// that copy's MPRIS OpenUri, one name a call.
#include <chrono>
#include <string>
#include <vector>

namespace tovela {

// True when the running copy took every name. It may be busy with a question: its refusals
// are retried until `patience` has passed. Needs a Q(Core)Application.
bool HandOverByBus(const std::vector<std::string>& names,
                   std::chrono::milliseconds patience = std::chrono::seconds(30));

}  // namespace tovela
