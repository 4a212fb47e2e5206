// SPDX-License-Identifier: MIT
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CassetteWriter.h"
#include "FakeCore.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"

namespace tovela {
inline void PrintTo(const Song& s, std::ostream* os) {
  *os << "{" << s.path << ", " << s.title << "}";
}
}  // namespace tovela

namespace tovela::fakes {

// A core with fake platform parts and a temporary data folder, plus helpers for the
// editing commands.
struct EditingFixture : ::testing::Test, FakeCore<> {
  Editing& ed = jb.editing();

  void SetUp() override { ASSERT_TRUE(fs::isDirectory(jb.paths().dataDir)); }

  // Songs "/m/s1.mid" ... with titles "t1" ...
  void songs(int n) {
    for (int k = 1; k <= n; ++k)
      cassette().appendSong({"/m/s" + std::to_string(k) + ".mid", "t" + std::to_string(k)});
  }
  void add(std::initializer_list<std::pair<std::string, std::string>> list) {
    for (auto& [p, t] : list) cassette().appendSong({p, t});
  }
  // A song plays at row (the play state as the playback routines leave it).
  void playing(int row) {
    playState().playing = true;
    cassette().setCurrent(row);
    jb.Select(row);
  }
  // The songs the undo snapshot holds, read back by the cassette reader as undo reads it.
  std::vector<Song> snapshot() {
    FakePrompts p2;
    Jukebox other{AppPaths::under(dir.path() + "/prog", dir.path() + "/data"),
                  Platform{p2, player, shell, clock, random}};
    auto lines = other.LoadCassetteLines(jb.paths().undoFile);
    EXPECT_TRUE(lines);
    if (lines) {
      EXPECT_TRUE(other.ReadFooter(*lines, ReadMode::Replace));
    }
    EXPECT_TRUE(p2.messages.empty());
    return other.cassette().songs();
  }
  bool snapshotExists() const { return fs::exists(jb.paths().undoFile); }
  // A cassette file with the given songs (paths and titles), selection index and position.
  std::string writeCassette(const std::string& name, const std::vector<Song>& list, int index = 0,
                            long long pos = 0) {
    std::vector<std::string> paths, titles;
    for (auto& s : list) {
      paths.push_back(s.path);
      titles.push_back(s.title);
    }
    const std::string path = dir.file(name);
    EXPECT_TRUE(WriteCassette(
        path, CassetteLines(paths, titles, std::to_string(index), std::to_string(pos))));
    return path;
  }
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (auto& m : prompts.messages) out.push_back(m.text);
    return out;
  }
};

}  // namespace tovela::fakes
