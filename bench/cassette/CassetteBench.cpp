// Writing and reading a 10,000-song cassette (goal: each under 20 ms).
#include <benchmark/benchmark.h>

#include "FakeCore.h"
#include "core/Jukebox.h"

using namespace tovela;

namespace {

struct Core : fakes::FakeCore<> {
  Core(int songs, bool ascii) {
    for (int i = 0; i < songs; ++i) {
      std::string n = std::to_string(i);
      if (ascii)
        jb.cassette.appendSong(
            {"/home/user/music/album" + n + "/track" + n + ".mid", "Track " + n});
      else
        jb.cassette.appendSong(
            {"/home/user/音楽/表アルバム" + n + "/曲" + n + ".mid", "曲名　" + n});
    }
    jb.Select(songs / 2);
  }
};

void BM_WriteCassette(benchmark::State& state) {
  Core core(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::string file = core.dir.file("big.cas");
  for (auto _ : state) benchmark::DoNotOptimize(core.jb.AddFooter(file));
}

void BM_ReadCassette(benchmark::State& state) {
  Core core(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::string file = core.dir.file("big.cas");
  core.jb.AddFooter(file);
  for (auto _ : state) {
    auto lines = core.jb.LoadCassetteLines(file);
    if (lines) core.jb.ReadFooter(*lines, ReadMode::Replace);
  }
  if (core.jb.cassette.count() != state.range(0))
    state.SkipWithError("read back a different cassette");
}

}  // namespace

// Second argument: 0 ASCII paths, 1 Japanese paths (CP932 conversion on every line).
BENCHMARK(BM_WriteCassette)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCassette)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
