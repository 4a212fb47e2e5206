// SPDX-License-Identifier: MIT
// The real program on a disk that answers each read only after a long wait: opening a song,
// starting it from its stored place and moving on to the next song never hold the window
// thread (the engine opens in the background), and the songs play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CassetteWriter.h"
#include "Fakes.h"
#include "Process.h"
#include "SongWriters.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

// Each read of a song waits this long: far more than any repaint may wait.
constexpr int kSlowReadMs = 800;

TEST(SlowDisk, OpeningAndSeekingNeverHoldTheWindow) {
  TempDir dir;
  const std::string a = dir.write("a.wav", WavSilence(1000));
  const std::string b = dir.write("b.wav", WavSilence(3000));
  // The first song resumes 300 ms in: an open with a start position.
  const std::string cas = dir.file("slow.cas");
  ASSERT_TRUE(WriteCassette(cas, CassetteLines({a, b}, {"a", "b"}, "0", "300")));
  const std::string tovela = binDir() + "/tovela";
  ASSERT_TRUE(fs::exists(tovela));
  Child run({tovela, cas},
            EnvironmentWith({{"XDG_CONFIG_HOME", dir.file("config")},
                             {"QT_QPA_PLATFORM", "offscreen"},
                             {"TOVELA_TRACE", "1"},
                             {"TOVELA_STALL_WATCH", "1"},
                             {"TOVELA_ENGINE_SLOW_READ_MS", std::to_string(kSlowReadMs)}}),
            Sink::Captured(), Sink::Captured());
  ASSERT_TRUE(run.started());
  bool secondSongSounded = false;
  long longest = 0;
  std::string line;
  const auto end = SteadyClock::now() + 60s;
  while (!secondSongSounded && SteadyClock::now() < end && run.readLine(line, 60s)) {
    if (line.find("first audio buffer: " + b) != std::string::npos) secondSongSounded = true;
    if (auto at = line.find("window stall: "); at != std::string::npos)
      longest = std::max(longest, std::stol(line.substr(at + 14)));
  }
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(15s), 0);
  EXPECT_TRUE(secondSongSounded) << run.output();
  // The longest lateness of the whole run, said at its end.
  if (auto at = run.output().rfind("window stall max: "); at != std::string::npos)
    longest = std::max(longest, std::stol(run.output().substr(at + 18)));
  // A window thread that waited for the disk would have stood still for whole reads.
  EXPECT_LT(longest, kSlowReadMs / 2) << run.output();
  RecordProperty("longest_window_stall_ms", static_cast<int>(longest));
}

}  // namespace
}  // namespace tovela::fakes
