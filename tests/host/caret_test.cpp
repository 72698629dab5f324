/*
 * Checks the delay after which the caret comes to rest, which must fall in the middle of a phase
 * where it is drawn. Worked values come first, then the same rule over a grid of timeouts and
 * blink times.
 */
#include <gtest/gtest.h>

#include "core/caret.hpp"

namespace listorik {
namespace {

TEST(CaretRest, MiddleOfTheFirstDrawnPhaseAtOrAfterTheTimeout) {
  struct Case {
    std::int64_t timeout, blink_time, expected;
  };
  // Drawn phases of a 1200 ms cycle: 0–600, 1200–1800, …; their middles 300, 1500, ….
  const Case cases[] = {
      {10000, 1200, 11100}, {9900, 1200, 9900}, {9901, 1200, 11100}, {0, 1200, 300},
      {-5, 1200, 300},      {2000, 400, 2100},  {2000, 1000, 2250},  {1, 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(caret_rest_delay_ms(c.timeout, c.blink_time), c.expected) << c.timeout << " " << c.blink_time;

  for (std::int64_t blink : {100, 400, 1000, 1200, 1201, 5000}) {
    for (std::int64_t timeout : {0, 1, 999, 1000, 2000, 10000, 10001, 86400000}) {
      const std::int64_t at = caret_rest_delay_ms(timeout, blink);
      // Integer halves: a blink of 1201 gives a phase of 600 and a middle of 300. Timeout 9901
      // with blink 1200 therefore gives 9 * 1200 + 300 = 11100.
      const std::int64_t phase = blink / 2;
      EXPECT_EQ(at % blink, phase / 2) << timeout << " " << blink;
      EXPECT_GE(at, timeout) << timeout << " " << blink;
      EXPECT_LT(at, timeout + blink) << timeout << " " << blink;
    }
  }
}

}  // namespace
}  // namespace listorik
