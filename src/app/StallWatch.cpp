// SPDX-License-Identifier: MIT
#include "app/StallWatch.h"

#include <string>

#include "platform/Trace.h"

namespace tovela {

namespace {
constexpr int kPeriodMs = 10;
constexpr qint64 kReportedMs = 30;
}  // namespace

StallWatch::StallWatch(QObject* parent) : QObject(parent) {
  // Active only while tracing and with TOVELA_STALL_WATCH=1. Otherwise the timer never starts and
  // Report prints nothing.
  if (!TraceOn() || qEnvironmentVariableIntValue("TOVELA_STALL_WATCH") != 1) return;
  clock_.start();
  timer_.setInterval(kPeriodMs);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const qint64 now = clock_.elapsed();
    // Lateness is the delay beyond the 10 ms period. For example, a tick 55 ms after the last
    // gives 45, which is traced because it exceeds 30.
    const qint64 late = now - last_ - kPeriodMs;
    last_ = now;
    if (late > longest_) longest_ = late;
    if (late > kReportedMs) Trace("window stall: " + std::to_string(late) + " ms");
  });
  last_ = clock_.elapsed();
  timer_.start();
}

void StallWatch::Report() const {
  if (timer_.isActive()) Trace("window stall max: " + std::to_string(longest_) + " ms");
}

}  // namespace tovela
