// SPDX-License-Identifier: MIT
#pragma once
// A property every fuzz input must keep: a broken one aborts, so libFuzzer stops there and
// keeps the input.
#include <cstdlib>

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)
