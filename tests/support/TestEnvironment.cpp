// SPDX-License-Identifier: MIT
// Every test executable starts with the environment its tests expect, whether CTest, a
// debugger or a shell runs it: a UTF-8 locale (Japanese file names), Qt without a display,
// and where the built programs and the shared fixtures are. Values already set are kept.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("LC_ALL", "C.UTF-8", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOVELA_SHARED_DIR", TOVELA_SHARED_DIR, 0);
    setenv("TOVELA_BIN_DIR", TOVELA_BINARY_DIR "/bin", 0);
  }
} const environment;

}  // namespace
