// SPDX-License-Identifier: MIT
#pragma once
// The jukebox program run by a test: its settings in a folder of the test's own, read back
// after the run, and each start with the environment that run needs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Process.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {

struct ProgramFixture : ::testing::Test {
  TempDir dir;

  std::string config() const { return dir.path() + "/config"; }
  AppPaths paths() const { return AppPaths::under(binDir(), config() + "/tovela"); }
  IniFile ini() const { return IniFile::load(paths().iniFile); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    fs::makeDirs(config() + "/tovela");
  }

  // Starts the jukebox with `args` and its settings under config(), on the offscreen
  // platform unless `env` names another; `env` changes the environment as EnvironmentWith does.
  std::unique_ptr<Child> startTovela(const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env = {},
                                     const Sink& out = {}, const Sink& err = {}) const {
    std::vector<std::string> argv{binDir() + "/tovela"};
    argv.insert(argv.end(), args.begin(), args.end());
    env["XDG_CONFIG_HOME"] = config();
    env.emplace("XDG_CACHE_HOME", dir.path() + "/cache");  // cover pictures for MPRIS
    // GStreamer keeps its plugin registry in the cache folder too: one registry for every
    // run, or each start would scan all plugins again (seconds on a loaded machine).
    env.emplace("GST_REGISTRY", std::string(TOVELA_BINARY_DIR) + "/tests/gst-registry.bin");
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    auto child = std::make_unique<Child>(argv, EnvironmentWith(env), out, err);
    EXPECT_TRUE(child->started());
    return child;
  }

  // The trace file of the last startReady().
  std::string lastTrace;

  // Starts the jukebox as startTovela() does, its trace going to a file of its own, and waits
  // until its window is up: by then it holds the instance lock, serves its signals and takes
  // a later copy's names.
  std::unique_ptr<Child> startReady(const std::vector<std::string>& args,
                                    std::map<std::string, std::string> env = {}) {
    env["TOVELA_TRACE"] = "1";
    const std::string trace = dir.file("ready-" + std::to_string(++readyRuns_) + ".trace");
    auto child = startTovela(args, env, Sink::Inherited(), Sink::ToFile(trace));
    lastTrace = trace;
    EXPECT_TRUE(WaitForText(trace, "] window shown", 60s, child.get()))
        << "the program did not get ready\n"
        << fs::readFile(trace, 1 << 20).value_or("");
    return child;
  }

 private:
  int readyRuns_ = 0;
};

}  // namespace tovela::fakes
