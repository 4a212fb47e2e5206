#pragma once
// Kept only for bench/playback-gap/gap_probe.cpp, which includes this path: the song writers
// live in tests/support/SongWriters.h. Remove once the probe includes that.
#include "../support/SongWriters.h"
