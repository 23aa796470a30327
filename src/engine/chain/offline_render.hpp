#pragma once

#include "engine/rigs/rack_state.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tv::engine {

struct RenderedAudio {
    std::vector<float> left;
    std::vector<float> right;
};

// Runs a mono signal through a chain built for the rack; the result has exactly as
// many frames as the input, time-aligned (the guard's lookahead is flushed and removed).
RenderedAudio render_offline(const RackState& rack, std::uint32_t sample_rate, std::span<const float> input);

}  // namespace tv::engine
