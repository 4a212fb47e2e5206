// SPDX-License-Identifier: MIT
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tovela::endsignals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

sigset_t endSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// A signal handler may only do async-signal-safe work: one byte into the pipe.
void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto r = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void Hold() {
  const sigset_t set = endSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int Take() {
  if (pipeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
    return -1;
  // A full pipe already holds a wake-up: a handler must never block on it.
  ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  const sigset_t set = endSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return pipeFds[0];
}

void Drain(int fd) {
  char buf[16];
  [[maybe_unused]] auto r = ::read(fd, buf, sizeof buf);
}

void Release() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace tovela::endsignals
