/*
 * Joins the gtest fixture with a fake core whose jukebox, prompts and temporary folder the tests
 * use. SetUp stops a test before its body if the data folder is missing. The helpers append songs
 * to the cassette's list, or copy its paths and titles in order, without touching the modified
 * flag.
 */
#pragma once
#include <gtest/gtest.h>

#include "FakeCore.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {

// A core with fake platform parts and a temporary data folder.
struct JukeboxFixture : ::testing::Test, FakeCore<> {
  void SetUp() override { ASSERT_TRUE(fs::isDirectory(jb.paths.dataDir)); }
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
