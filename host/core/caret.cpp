#include "core/caret.hpp"

#include <algorithm>

namespace listorik {

std::int64_t caret_rest_delay_ms(std::int64_t timeout_ms, std::int64_t blink_time_ms) {
  const std::int64_t cycle = std::max<std::int64_t>(blink_time_ms, 2);
  const std::int64_t phase = cycle / 2;
  const std::int64_t wait = std::max<std::int64_t>(timeout_ms, 0);
  // Drawn phases start at whole cycles; their middles lie a quarter cycle in.
  const std::int64_t cycles = (wait - phase / 2 + cycle - 1) / cycle;
  return std::max<std::int64_t>(cycles, 0) * cycle + phase / 2;
}

}  // namespace listorik
