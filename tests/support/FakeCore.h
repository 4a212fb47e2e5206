#pragma once
// A jukebox core on fake prompts, shell, clock and random in a temporary folder, with the
// media player chosen by the test (the fake on a virtual clock, or the real engine).
#include <utility>

#include "Fakes.h"
#include "cassette/Jukebox.h"

namespace tovela::fakes {

template <class Player = FakeMediaPlayer>
struct FakeCore {
  TempDir dir;
  FakePrompts prompts;
  Player player;
  FakeShell shell;
  FakeClock clock;
  FakeRandom random;
  Jukebox jb;

  template <class... PlayerArgs>
  explicit FakeCore(PlayerArgs&&... args)
      : player(std::forward<PlayerArgs>(args)...),
        jb(AppPaths::under(dir.path() + "/prog", dir.path() + "/data"),
           Platform{prompts, player, shell, clock, random}) {
    jb.paths.ensureDataDir();
  }
};

}  // namespace tovela::fakes
