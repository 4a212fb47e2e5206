// SPDX-License-Identifier: MIT
#pragma once
// A core with fake platform parts for the playback tests: the player is a template
// parameter, so a test can use a player that misbehaves the way real engines do.
#include <gtest/gtest.h>

#include <string>

#include "FakeCore.h"
#include "playback/Playback.h"

namespace tovela::fakes {

template <class Player = FakeMediaPlayer>
struct PlaybackCore : FakeCore<Player> {
  using FakeCore<Player>::dir;
  using FakeCore<Player>::prompts;
  using FakeCore<Player>::player;
  using FakeCore<Player>::jb;
  Playback& pb = jb.playback();
  PlaybackSteps& steps = PlaybackTestAccess::Steps(pb);

  // Songs "/music/s1.mid" ... titled "Song 1" ...
  void songs(int n) {
    for (int i = 1; i <= n; ++i)
      this->cassette().appendSong(
          {"/music/s" + std::to_string(i) + ".mid", "Song " + std::to_string(i)});
  }
  std::string path(int index) const {
    return jb.cassette().songs().at(static_cast<std::size_t>(index)).path;
  }
  // Ticks of the 50 ms timer with the virtual clock moving along.
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      player.advance(50);
      pb.TimerTimer();
    }
  }
  // Runs the song in play to its end (and the tick that notices it).
  void finishSong() {
    std::int64_t len = 0;
    player.length(len);
    player.advance(len);
    pb.TimerTimer();
  }
  std::size_t opens() const {
    std::size_t n = 0;
    for (const auto& c : player.calls) n += c.rfind("open ", 0) == 0;
    return n;
  }
};

}  // namespace tovela::fakes
