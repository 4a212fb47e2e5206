// SPDX-License-Identifier: MIT
// The converter run as a program, each run under a deadline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CassetteWriter.h"
#include "Fakes.h"
#include "Process.h"
#include "Wait.h"

namespace hensuke {
namespace {

using namespace std::chrono_literals;
using tovela::fakes::CassetteLines;
using tovela::fakes::Child;
using tovela::fakes::Cp932;
using tovela::fakes::EnvironmentWith;
using tovela::fakes::JoinLines;
using tovela::fakes::ReadBytes;
using tovela::fakes::Sink;
using tovela::fakes::WaitUntil;

// The program with the arguments, on the offscreen platform, its output kept.
Child Hensuke(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Child(argv, EnvironmentWith({{"QT_QPA_PLATFORM", "offscreen"}}), Sink::Captured());
}

class HensukeProgram : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  std::string cassette(const std::string& name, const std::vector<std::string>& paths) {
    return dir.write(name, Cp932(JoinLines(CassetteLines(paths, paths), "\r\n")));
  }
  std::string converted(const std::vector<std::string>& paths,
                        const std::vector<std::string>& titles) {
    return Cp932(JoinLines(CassetteLines(paths, titles), "\r\n"));
  }
};

TEST_F(HensukeProgram, CommandLineReportsEachFailureAndNoDone) {
  const std::string R = dir.path();
  const std::string missing = R + "/表/gone.cas";
  const std::string cas = cassette("表/mix.cas", {R + "/表/a.mid", R + "/b.mid"});
  Child run = Hensuke(HENSUKE_HARNESS, {missing, cas});
  const int status = run.wait(30s);
  ASSERT_NE(status, -1) << run.output();
  EXPECT_EQ(run.output(),
            "BOX\tHensukeエラー\t変換元カセットファイルを開けません。ファイルが移動しているか、削除"
            "された可能性があります。\\n" +
                missing + "\terror\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadBytes(cas), converted({"a.mid", "../b.mid"}, {R + "/表/a.mid", R + "/b.mid"}));
}

// What the jukebox starts: one argument. A FIFO or a link to /dev/zero gives the read-failure
// message at once; a cassette that cannot be written gives the file error, and neither run
// ends with "変換完了".
TEST_F(HensukeProgram, OneArgumentFailuresNeverSayDone) {
  const std::string R = dir.path();
  const std::string fifo = R + "/fifo.cas", zero = R + "/zero.cas";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& bad : {fifo, zero}) {
    Child run = Hensuke(HENSUKE_HARNESS, {bad});
    const int status = run.wait(10s);
    ASSERT_NE(status, -1) << bad << " " << run.output();
    EXPECT_EQ(run.output(),
              "BOX\tHensukeエラー\t変換元カセットファイルを開けません。ファイルが移動しているか、"
              "削除された可能性があります。\\n" +
                  bad + "\terror\n");
    EXPECT_EQ(status, 1);
  }
  const std::string cas = cassette("ro.cas", {R + "/a.mid"});
  const std::string before = ReadBytes(cas);
  chmod(cas.c_str(), 0444);
  Child run = Hensuke(HENSUKE_HARNESS, {cas});
  const int status = run.wait(30s);
  ASSERT_NE(status, -1) << run.output();
  EXPECT_EQ(run.output(), "BOX\tHensukeエラー\tファイル " + cas + " を作成できません\terror\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadBytes(cas), before);
}

TEST_F(HensukeProgram, ArgumentsAreCassettesNeverOptions) {
  const std::string R = dir.path();
  // A file named like a Qt option is converted, not obeyed.
  const std::string cas = cassette("-reverse", {R + "/a.mid"});
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(R);
  Child run = Hensuke(HENSUKE_HARNESS, {"-reverse"});
  std::filesystem::current_path(cwd);
  const int status = run.wait(30s);
  ASSERT_NE(status, -1) << run.output();
  EXPECT_EQ(run.output(), "BOX\tヘン助\t変換完了\tnone\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(cas), converted({"a.mid"}, {R + "/a.mid"}));
}

// The shipped program: both cassettes are written before "変換完了", which then waits for
// the user (the jukebox relies on that order).
TEST_F(HensukeProgram, ShippedProgramConvertsBeforeItsFinalMessage) {
  const std::string R = dir.path();
  const std::string one = cassette("a b/one.cas", {R + "/music/1.mid"});
  const std::string two = cassette("two.cas", {R + "/music/2.mid"});
  Child run = Hensuke(HENSUKE_BIN, {one, two});
  const std::string wantOne = converted({"../music/1.mid"}, {R + "/music/1.mid"});
  const std::string wantTwo = converted({"music/2.mid"}, {R + "/music/2.mid"});
  WaitUntil([&] { return ReadBytes(one) == wantOne && ReadBytes(two) == wantTwo; }, 30s);
  EXPECT_EQ(ReadBytes(one), wantOne);
  EXPECT_EQ(ReadBytes(two), wantTwo);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(run.running()) << "ended without waiting on 変換完了";
}

}  // namespace
}  // namespace hensuke
