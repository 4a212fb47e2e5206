// SPDX-License-Identifier: MIT
// Writing and reading a 10,000-song cassette (goal: each under 5 ms). The write is also
// measured without its flushes to disk and as the text alone, so the disk's share shows.
#include <benchmark/benchmark.h>

#include "FakeCore.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

using namespace tovela;

namespace {

struct Core : fakes::FakeCore<> {
  Core(int songs, bool japanese) {
    for (int i = 0; i < songs; ++i) {
      std::string n = std::to_string(i);
      if (!japanese)
        cassette().appendSong({"/home/user/music/album" + n + "/track" + n + ".mid", "Track " + n});
      else
        cassette().appendSong(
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

// The bytes of the file as the writer makes them: the layout's lines, encoded.
std::string CassetteBytes(Core& core) {
  const auto [index, position] = core.jb.CassettePlace();
  return text::encodeLines(CassetteLineViews(core.jb.cassette().songs(), index, position).lines());
}

void BM_EncodeCassette(benchmark::State& state) {
  Core core(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(CassetteBytes(core));
}

// The same bytes replaced atomically but not flushed: the write minus the disk's flush.
void BM_WriteCassetteUnflushed(benchmark::State& state) {
  Core core(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::string file = core.dir.file("big.cas");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fs::writeFileAtomic(file, CassetteBytes(core), fs::Durability::Volatile));
}

void BM_ReadCassette(benchmark::State& state) {
  Core core(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::string file = core.dir.file("big.cas");
  core.jb.AddFooter(file);
  for (auto _ : state) {
    auto lines = core.jb.LoadCassetteLines(file);
    if (lines) core.jb.ReadFooter(std::move(*lines), ReadMode::Replace);
  }
  if (core.jb.cassette().count() != state.range(0))
    state.SkipWithError("read back a different cassette");
}

}  // namespace

// japanese:0 ASCII paths, japanese:1 Japanese paths (CP932 conversion on every line).
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"songs", "japanese"})->Args({10000, 0})->Args({10000, 1});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_WriteCassette)->Apply(Sizes);
BENCHMARK(BM_WriteCassetteUnflushed)->Apply(Sizes);
BENCHMARK(BM_EncodeCassette)->Apply(Sizes);
BENCHMARK(BM_ReadCassette)->Apply(Sizes);
BENCHMARK_MAIN();
