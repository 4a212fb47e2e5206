#pragma once
#include <gtest/gtest.h>

#include "Fakes.h"
#include "cassette/Jukebox.h"

namespace tovela::fakes {

// A core with fake platform parts and a temporary data folder.
struct JukeboxFixture : ::testing::Test {
  TempDir dir;
  FakePrompts prompts;
  FakeMediaPlayer player;
  FakeShell shell;
  FakeClock clock;
  FakeRandom random;
  Jukebox jb{AppPaths::under(dir.path() + "/prog", dir.path() + "/data"),
             Platform{prompts, player, shell, clock, random}};

  void SetUp() override {
    ASSERT_TRUE(jb.paths.ensureDataDir());
  }
  void addSongs(std::initializer_list<std::pair<std::string, std::string>> songs) {
    for (auto& [p, t] : songs) jb.cassette.songs.push_back({p, t});
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (auto& s : jb.cassette.songs) out.push_back(s.path);
    return out;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (auto& s : jb.cassette.songs) out.push_back(s.title);
    return out;
  }
};

}  // namespace tovela::fakes
