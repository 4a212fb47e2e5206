// tovela-rcp2mid: converts one Recomposer file (.RCP/.R36/.G36/.G18) to a Standard MIDI File.
#include <iostream>

#include "playback/recomposer/Recomposer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tovela-rcp2mid in.rcp out.mid\n";
    return 2;
  }
  tovela::RCPCV conversion(argv[1]);
  for (const std::string& w : conversion.warnings()) std::cerr << "warning: " << w << "\n";
  if (!conversion.valid()) {
    std::cerr << "tovela-rcp2mid: " << argv[1] << ": " << conversion.error() << "\n";
    return 1;
  }
  if (!conversion.save(argv[2])) {
    std::cerr << "tovela-rcp2mid: " << conversion.error() << "\n";
    return 1;
  }
  return 0;
}
