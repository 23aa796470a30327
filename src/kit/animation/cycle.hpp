#pragma once

#include "kit/ids.hpp"

namespace tv::kit {

class Context;

// The phase, 0 (inclusive) to 1 (exclusive), of the repeating cycle of `id`: time since
// its start modulo the period, over the period. Not running (`active` false, `hold`
// set or a period that is not a positive finite number) gives 0 and forgets the start.
// While running it asks for a frame 16 ms later.
float cycle_value(Context& context, Id id, bool hold, bool active, float period);

}  // namespace tv::kit
