// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovela {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowSeconds() const = 0;
  virtual std::int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowSeconds() const override;
  std::int64_t nowMs() const override;
};

// The jukebox's pseudo-random generator: seeded with the time in seconds; a draw below n
// is the next value modulo n (0 when n is 0).
class Random {
 public:
  virtual ~Random() = default;
  virtual void seed(std::uint32_t value) = 0;
  virtual std::uint32_t next() = 0;
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// A 32-bit linear congruential generator; its output is the high 31 bits of the state.
class LcgRandom final : public Random {
 public:
  void seed(std::uint32_t value) override { state_ = value; }
  std::uint32_t next() override {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 1;
  }

 private:
  std::uint32_t state_ = 1;
};

// The generator with a few values given ahead of it: they are drawn first, whatever the seed
// (a test steers the character's first choices through the real program this way).
class ScriptedRandom final : public Random {
 public:
  explicit ScriptedRandom(std::vector<std::uint32_t> first) : first_(std::move(first)) {}
  // The values of a comma-separated list ("0,0,3"); a malformed list gives none.
  static std::vector<std::uint32_t> Parse(const std::string& list);
  void seed(std::uint32_t value) override { lcg_.seed(value); }
  std::uint32_t next() override { return at_ < first_.size() ? first_[at_++] : lcg_.next(); }

 private:
  std::vector<std::uint32_t> first_;
  std::size_t at_ = 0;
  LcgRandom lcg_;
};

}  // namespace tovela
