#pragma once
// The programs' character type is UTF-8 whatever the environment says: Qt 6.4 keeps the C
// locale under LANG=C and would then mangle every non-ASCII file name, and libarchive reads
// entry names by it.
namespace tovela::text {

// Takes the environment's locale; when its character set is not UTF-8, switches the
// character type (LC_ALL, when that is what overrides it) to C.UTF-8, for this process and
// the programs it starts. Before QApplication exists.
void ensureUtf8Locale();

}  // namespace tovela::text
