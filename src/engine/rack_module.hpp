#pragma once

#include "engine/module_catalogue.hpp"
#include "engine/module_interface.hpp"
#include "engine/rack_state.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_df1.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tv::engine {

// Builds the module of one kind with its row's maker. Allocates; never call on the audio thread.
std::unique_ptr<RackModule> create_module(ModuleKind kind, std::size_t max_block, float sample_rate);

// Reads a control by key: missing keys read 0, and an "off at default" control
// sitting exactly on its default reads 0.
float read_control(ControlValues values, const ModuleKindInfo& info, std::string_view key);
// Choice controls: rounded half away from zero, then clamped to the variant count.
std::size_t read_choice(ControlValues values, const ModuleKindInfo& info, std::string_view key,
                        std::size_t variants);

using fx::cap_frequency;

// One-pole smoother shared by the module implementations.
struct OnePoleSmoother {
    float current = 0;
    float target = 0;
    float coefficient = 1;

    static float coefficient_for(float seconds, float sample_rate) {
        const float n = seconds * sample_rate;
        if (!(n > 0x1p-23f)) return 1.0f;
        return 1.0f - std::exp(-1.0f / n);
    }
    void set_time(float seconds, float sample_rate) { coefficient = coefficient_for(seconds, sample_rate); }
    float next() {
        current = current + (target - current) * coefficient;
        return current;
    }
    void reset() {
        if (std::isfinite(target)) current = target;
    }
};

}  // namespace tv::engine
