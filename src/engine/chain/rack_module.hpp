#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/module_interface.hpp"
#include "engine/rigs/rack_state.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_df1.hpp"
#include "fx/dsp/one_pole.hpp"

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
using fx::OnePoleSmoother;

}  // namespace tv::engine
