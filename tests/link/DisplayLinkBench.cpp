// SPDX-License-Identifier: MIT
// The cost of the display link's tick on a real Tovela.ini in a temporary folder.
//   NothingChanged: the state and the file as at the last tick (19 of every 20 ticks while a
//                   song plays, all of them while stopped or paused).
//   NextSecond:     the position moved on one second: one locked update that writes.
//   ReadEveryTick:  a locked read-modify-write on every tick that writes nothing (what a tick
//                   would cost without the file stamp).
#include <benchmark/benchmark.h>

#include <string>

#include "Fakes.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace {

using namespace tovela;
using namespace tovela::link;

const char* const kSettings =
    "[CASSET]\r\nCassette=1\r\nReturn=1\r\nFileName=/home/user/カセット/旅の歌.cas\r\n"
    "OpenFile=/home/user/カセット/旅の歌.cas\r\nChange=0\r\nPlay=1\r\n"
    "[SETUP]\r\nAddOk=2\r\nDeleteFileOnError=2\r\nAutoSave=0\r\nMirusuke=1\r\nNotify=0\r\n"
    "CasDir=/home/user/カセット\r\nFileDir=/home/user/音楽\r\nTimeAutoSave=0\r\nInterval=5\r\n"
    "History=2\r\nHistory1=/home/user/カセット/旅の歌.cas\r\nHistory2=/home/user/b.cas\r\n"
    "History3=(なし)\r\nHistory4=(なし)\r\nHistory5=(なし)\r\n"
    "[VIEW]\r\nWidth=257\r\nHeight=385\r\nTop=145\r\nLeft=267\r\nPath=1\r\n"
    "[MIRUSUKE]\r\nVisible=1\r\nHow=0\r\n[SHELL]\r\nShellEx=0\r\n";

DisplayLinkState playingAt(int second) {
  DisplayLinkState s;
  s.casFile = "/home/user/カセット/旅の歌.cas";
  s.playing = true;
  s.title = "旅の途中 -歌手 /アルバム";
  s.playingIndex = 3;
  s.timesValid = true;
  s.positionMinutes = second / 60;
  s.positionSeconds = second % 60;
  s.lengthMinutes = 4;
  s.lengthSeconds = 5;
  s.count = 12;
  return s;
}

struct Setup {
  fakes::TempDir dir;
  std::string ini = dir.file("Tovela.ini");
  Setup() { fs::writeFileAtomic(ini, *text::toCp932(kSettings)); }
};

void NothingChanged(benchmark::State& st) {
  Setup s;
  DisplayLink link(s.ini);
  const DisplayLinkState state = playingAt(62);
  link.Exchange(state);
  for (auto _ : st) benchmark::DoNotOptimize(link.Exchange(state));
  st.counters["updates"] = static_cast<double>(link.lockedUpdates());
}
BENCHMARK(NothingChanged);

void NextSecond(benchmark::State& st) {
  Setup s;
  DisplayLink link(s.ini);
  int second = 0;
  for (auto _ : st) benchmark::DoNotOptimize(link.Exchange(playingAt(++second % 240)));
}
BENCHMARK(NextSecond);

void ReadEveryTick(benchmark::State& st) {
  Setup s;
  DisplayLink link(s.ini);
  link.setRecheckInterval(std::chrono::milliseconds(0));
  const DisplayLinkState state = playingAt(62);
  for (auto _ : st) benchmark::DoNotOptimize(link.Exchange(state));
}
BENCHMARK(ReadEveryTick);

}  // namespace

BENCHMARK_MAIN();
