// SPDX-License-Identifier: MIT
#pragma once
// Diagnostics: with the trace on (TOVELA_TRACE=1) and TOVELA_STALL_WATCH=1, a 10 ms timer on
// the window thread notes how late it fires. (Not with the trace alone: the benchmarks read the
// trace, and a wake-up a hundred times a second would be most of what an idle window costs.) Each
// lateness over 30 ms is traced as "window stall: N ms", and the longest one at the end of the run
// (Report) as "window stall max: N ms": the window thread was busy (or waiting) that long without
// repainting.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace tovela {

class StallWatch final : public QObject {
 public:
  explicit StallWatch(QObject* parent = nullptr);
  // Traces the longest stall so far (once, at the end of the run).
  void Report() const;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace tovela
