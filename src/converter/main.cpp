// SPDX-License-Identifier: MIT
#include "converter/HensukeApp.h"

// No started callback is given, so the default empty one applies.
int main(int argc, char** argv) { return hensuke::runHensuke(argc, argv); }
