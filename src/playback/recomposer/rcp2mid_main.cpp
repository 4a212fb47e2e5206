// SPDX-License-Identifier: MIT
// tovela-rcp2mid: converts one Recomposer file (.RCP/.R36/.G36/.G18) to a Standard MIDI File.
// The converter's warnings and the reason of a failure come through the log, printed here.
#include <iostream>

#include "platform/Log.h"
#include "playback/recomposer/Recomposer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tovela-rcp2mid in.rcp out.mid\n";
    return 2;
  }
  tovela::log::setSink([](tovela::log::Category, tovela::log::Level, std::string_view text) {
    std::cerr << "tovela-rcp2mid: " << text << "\n";
  });
  return tovela::ConvertRecomposerFile(argv[1], argv[2]) == tovela::ConvertStatus::Converted ? 0
                                                                                             : 1;
}
