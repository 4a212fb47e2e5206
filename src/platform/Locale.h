// SPDX-License-Identifier: MIT
#pragma once
// The programs' text is UTF-8 whatever the environment says: under LANG=C (or another
// locale that is not UTF-8) Qt would keep the C locale and garble every Japanese file name.

namespace tovela::text {

// Takes the environment's locale; when its character set is not UTF-8, the character type
// (or LC_ALL, when that is what the environment set) becomes C.UTF-8, for this process and
// the programs it starts. Called first thing in main.
void EnsureUtf8Locale();

}  // namespace tovela::text
