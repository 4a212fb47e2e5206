// SPDX-License-Identifier: MIT
#pragma once
// SIGTERM, SIGINT and SIGHUP end a program in order (its window closes the ordinary way).
// They are held from the first line of main, before any thread exists, so every thread
// inherits the mask and a signal sent while the program starts up waits instead of killing
// it; the program takes them once it can act on them.
namespace tovela::endsignals {

// Blocks the three signals on the calling thread. First thing in main.
void Hold();

// Routes the signals to a descriptor that turns readable at each one, then unblocks them on
// the calling thread only (the program's main thread): one held meanwhile arrives now, and
// threads started after Hold() never receive one. The descriptor, or -1 (the signals stay
// held) when none could be made. Called once.
int Take();

// Reads what the descriptor holds, after it turned readable.
void Drain(int fd);

// The default actions again (at the end of the program's main loop).
void Release();

}  // namespace tovela::endsignals
