// SPDX-License-Identifier: MIT
// Adding a folder tree of 10,000 songs (titles read from the files) to a cassette of 10,000
// other songs with AddOk 1, and sorting 10,000 songs. Run with --benchmark_repetitions for
// medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeCore.h"
#include "core/Jukebox.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"

namespace tovela {
namespace {

using namespace tovela::fakes;

// A Standard MIDI File whose first track carries a track name.
std::string MidiWithName(const std::string& name) {
  std::string track;
  track += '\0';
  track += '\xFF';
  track += '\x03';
  track += static_cast<char>(name.size());
  track += name;
  track += std::string("\0\xFF\x2F\0", 4);
  std::string f = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
  f += "MTrk";
  const auto n = static_cast<std::uint32_t>(track.size());
  f += static_cast<char>(n >> 24);
  f += static_cast<char>(n >> 16);
  f += static_cast<char>(n >> 8);
  f += static_cast<char>(n);
  return f + track;
}

// An MP3 stand-in that ends in an ID3 version 1 tag.
std::string Mp3WithTag(const std::string& title) {
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, title.size(), title);
  tag.replace(33, 6, "Artist");
  tag.replace(63, 5, "Album");
  return std::string(512, '\xAA') + tag;
}

using Core = FakeCore<>;

// The song files of the trees are made once per run; flushing each of them to disk would
// only make the set-up take minutes.
constexpr auto kQuick = fs::Durability::Volatile;

void FillOthers(Jukebox& jb, int n) {
  Cassette& others = SessionTestAccess::cassette(jb);
  others = {};
  for (int k = 0; k < n; ++k)
    others.appendSong(
        {"/elsewhere/song" + std::to_string(k) + ".mid", "Other " + std::to_string(k)});
}

void BM_DropTreeOf10000OnCassetteOf10000(benchmark::State& state) {
  Core core;
  const std::string root = core.dir.file("tree");
  int made = 0;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) {
      const std::string folder = root + "/album" + std::to_string(a) + "/disc" + std::to_string(b);
      fs::makeDirs(folder);
      for (int k = 0; k < 100; ++k, ++made) {
        const std::string base = folder + "/track" + std::to_string(k);
        if (k % 2)
          fs::writeFileAtomic(base + ".mid", MidiWithName("Song " + std::to_string(made)), kQuick);
        else
          fs::writeFileAtomic(base + ".mp3", Mp3WithTag("Tune " + std::to_string(made)), kQuick);
      }
    }
  core.settings().addOk = 1;
  // Read once so the files are in the page cache.
  FillOthers(core.jb, 10000);
  core.jb.DropFiles({root});
  for (auto _ : state) {
    state.PauseTiming();
    FillOthers(core.jb, 10000);
    state.ResumeTiming();
    core.jb.DropFiles({root});
    benchmark::DoNotOptimize(core.jb.cassette().songs().data());
  }
  const auto& songs = core.jb.cassette().songs();
  if (songs.size() != 20000) return state.SkipWithError("not every song was added");
  // The titles came from the files (the first folder's first two songs).
  if (songs[10000].title.rfind("Tune 0", 0) != 0 || songs[10001].title != "Song 1")
    state.SkipWithError(
        ("titles not read: " + songs[10000].title + " / " + songs[10001].title).c_str());
}
BENCHMARK(BM_DropTreeOf10000OnCassetteOf10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The same drop when the cassette already holds every one of the 10,000 songs (in reverse
// order, so each duplicate is found far from where a linear walk would start).
void BM_DropTreeOf10000AllAlreadyThere(benchmark::State& state) {
  Core core;
  const std::string root = core.dir.file("tree");
  std::vector<std::string> made;
  for (int a = 0; a < 100; ++a) {
    const std::string folder = root + "/f" + std::to_string(a);
    fs::makeDirs(folder);
    for (int k = 0; k < 100; ++k) {
      made.push_back(folder + "/s" + std::to_string(k) + ".mid");
      fs::writeFileAtomic(made.back(), MidiWithName("Song"), kQuick);
    }
  }
  core.settings().addOk = 1;
  for (auto _ : state) {
    state.PauseTiming();
    core.cassette() = {};
    for (auto it = made.rbegin(); it != made.rend(); ++it) core.cassette().appendSong({*it, "x"});
    state.ResumeTiming();
    core.jb.DropFiles({root});
  }
  if (core.jb.cassette().count() != 10000) state.SkipWithError("duplicates were added");
}
BENCHMARK(BM_DropTreeOf10000AllAlreadyThere)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_Sort10000ByTitle(benchmark::State& state) {
  Core core;
  core.settings().pathView = false;
  for (auto _ : state) {
    state.PauseTiming();
    core.cassette() = {};
    std::uint32_t x = 12345;
    for (int k = 0; k < 10000; ++k) {
      x = x * 1103515245u + 12345u;
      core.cassette().appendSong(
          {"/music/" + std::to_string(k) + ".mid", "Title " + std::to_string(x % 5000) + " 曲"});
    }
    core.playState().playing = true;
    core.cassette().setCurrent(42);
    state.ResumeTiming();
    core.jb.SortByName();  // the undo snapshot of 10,000 songs included
  }
}
BENCHMARK(BM_Sort10000ByTitle)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

}  // namespace
}  // namespace tovela

BENCHMARK_MAIN();
