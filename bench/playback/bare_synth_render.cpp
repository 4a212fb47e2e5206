// SPDX-License-Identifier: MIT
// The bare synth for the playback benchmark: fluidsynth's own MIDI file player rendering a
// song at real-time pace into nothing, with the settings our sequencer uses.
//   bare-synth-render SOUNDFONT SONG.mid SECONDS
#include <fluidsynth.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare-synth-render SOUNDFONT SONG.mid SECONDS\n");
    return 2;
  }
  const int rate = 44100, block = 4096;
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setnum(settings, "synth.gain", 0.4);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (fluid_synth_sfload(synth, argv[1], 1) == FLUID_FAILED) return 1;
  fluid_player_t* player = new_fluid_player(synth);
  if (fluid_player_add(player, argv[2]) != FLUID_OK) return 1;
  fluid_player_play(player);
  std::vector<float> buf(2 * block);
  auto frames = static_cast<long>(std::atof(argv[3]) * rate);
  auto start = std::chrono::steady_clock::now();
  for (long done = 0; done < frames; done += block) {
    fluid_synth_write_float(synth, block, buf.data(), 0, 2, buf.data(), 1, 2);
    std::this_thread::sleep_until(start + std::chrono::microseconds(done * 1000000LL / rate));
  }
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return 0;
}
