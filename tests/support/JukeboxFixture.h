// SPDX-License-Identifier: MIT
#pragma once
#include <gtest/gtest.h>

#include "FakeCore.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {

// A core with fake platform parts and a temporary data folder.
struct JukeboxFixture : ::testing::Test, FakeCore<> {
  void SetUp() override { ASSERT_TRUE(fs::isDirectory(jb.paths().dataDir)); }
  void addSongs(std::initializer_list<std::pair<std::string, std::string>> songs) {
    for (auto& [p, t] : songs) cassette().appendSong({p, t});
  }
};

}  // namespace tovela::fakes
