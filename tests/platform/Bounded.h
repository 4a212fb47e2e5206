// SPDX-License-Identifier: MIT
#pragma once
// Runs a check in a child process under an alarm and, where the build allows it, a memory
// limit, so a read that blocks or grows without end fails the test instead of hanging it or
// eating the machine. The child exits 0 when the check returned true.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TOVELA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVELA_TEST_SANITIZED 1
#endif

namespace tovela::testing {

inline void limitChild(unsigned seconds) {
  alarm(seconds);
#ifndef TOVELA_TEST_SANITIZED
  const rlim_t bytes = rlim_t{2} << 30;
  rlimit lim{bytes, bytes};
  setrlimit(RLIMIT_AS, &lim);
#endif
}

inline bool becomeNobody() {
  if (setgroups(0, nullptr) != 0 && errno != EPERM) return false;
  return setgid(65534) == 0 && setuid(65534) == 0;
}

template <typename Check>
void expectInBoundedChild(Check check, unsigned seconds = 5) {
  EXPECT_EXIT((limitChild(seconds), std::_Exit(check() ? 0 : 1)), ::testing::ExitedWithCode(0), "");
}

// Runs a check in a child that gave up root (nobody), for permission checks under root.
template <typename Check>
void expectAsNobody(Check check) {
  EXPECT_EXIT(std::_Exit(!becomeNobody() ? 2 : check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace tovela::testing
