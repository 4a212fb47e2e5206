// SPDX-License-Identifier: MIT
// The generator a test can steer: the values given come first whatever the seed, then the
// generator's own; a list that is not one of numbers steers nothing.
#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace tovela {
namespace {

TEST(ScriptedRandom, ListsParseIntoTheValuesDrawnFirst) {
  const struct {
    const char* list;
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"0,0,3", {0, 0, 3}}, {"7", {7}},   {"", {}},           {"1,x", {}},
      {"-1", {}},           {"1,,2", {}}, {"4294967296", {}}, {"2 ,3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptedRandom::Parse(c.list), c.values) << c.list;
}

TEST(ScriptedRandom, DrawsTheGivenValuesThenFollowsTheSeed) {
  ScriptedRandom steered({5, 145});
  LcgRandom plain;
  steered.seed(42);
  plain.seed(42);
  EXPECT_EQ(steered.below(100), 5);
  EXPECT_EQ(steered.below(146), 145);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(steered.next(), plain.next());
}

}  // namespace
}  // namespace tovela
