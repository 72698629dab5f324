// When the caret goes to rest. The web engine blinks the caret in phases of half the desktop's
// blink time, drawn first, counted from its last start (a key, a click or the window's focus);
// a new blink period takes effect only at the end of the running phase. Setting the resting
// (longest) period in the middle of a drawn phase therefore keeps the caret drawn.
#pragma once

#include <cstdint>

namespace listorik {

/// Milliseconds from the caret's start to the moment the resting period is set: the middle of
/// the first drawn phase at or after `timeout_ms` (so within one cycle after it). A quarter
/// cycle either way is left for the engine's own delays. `blink_time_ms` is the whole on/off
/// cycle.
std::int64_t caret_rest_delay_ms(std::int64_t timeout_ms, std::int64_t blink_time_ms);

}  // namespace listorik
