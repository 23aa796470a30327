/*
 * Turns a module kind into a module and looks up control values for the modules. read_choice
 * builds on read_control, so a missing key ends as choice 0. A bad index or kind means the tables
 * disagree, and the process aborts with a message.
 */
#include "engine/rack_module.hpp"

#include "engine/modules/module_makers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The convolver is complete only where the cab module lives; the default swap frees it here.
#include "fx/cabinet/convolver.hpp"

namespace tv::engine {

// The default takes ownership, destroys the convolver on the calling thread and has no earlier one
// to hand back.
std::unique_ptr<fx::Convolver> RackModule::swap_impulse(std::unique_ptr<fx::Convolver> next) {
    next.reset();
    return nullptr;
}

float read_control(ControlValues values, const ModuleKindInfo& info, std::string_view key) {
    const auto index = info.find_param(key);
    if (!index) return 0.0f;
    // The index is used on both info.controls and values, so it must pass both limits.
    if (*index >= info.controls.size() || *index >= max_module_controls) {
        std::fputs("control index outside the kind's controls\n", stderr);
        std::abort();
    }
    const float value = values[*index];
    const ControlDescriptor& d = info.controls[*index];
    // The match is exact: with a default of 20, a value of 20 reads 0 but 19.9 reads 19.9.
    if (d.off_at_default && value == d.default_value) return 0.0f;
    return value;
}

std::size_t read_choice(ControlValues values, const ModuleKindInfo& info, std::string_view key,
                        std::size_t variants) {
    const float v = std::round(read_control(values, info, key));
    // The negated test also sends NaN to 0, and the zero check keeps variants - 1 from wrapping.
    // With 3 variants, 2.5 rounds to 3 and is clamped to 2.
    if (!(v > 0.0f) || variants == 0) return 0;
    const auto max_index = static_cast<float>(variants - 1);
    return static_cast<std::size_t>(std::min(v, max_index));
}

std::unique_ptr<RackModule> create_module(ModuleKind kind, std::size_t max_block, float sample_rate) {
    const float rate = std::max(sample_rate, 8000.0f);
    switch (kind) {
        case ModuleKind::Gate: return make_gate_module(rate);
        case ModuleKind::Comp: return make_compressor_module(rate);
        case ModuleKind::Pitch: return make_pitch_module(rate);
        case ModuleKind::Boost: return make_boost_module(rate);
        case ModuleKind::Drive: return make_drive_module(rate);
        case ModuleKind::Amp: return make_amp_module(rate);
        case ModuleKind::Capture: return make_capture_module(rate);
        case ModuleKind::Eq: return make_eq_module(rate);
        case ModuleKind::Cab: return make_cab_module(max_block, rate);
        case ModuleKind::Exciter: return make_exciter_module(rate);
        case ModuleKind::Chorus: return make_chorus_module(rate);
        case ModuleKind::Phaser: return make_phaser_module(rate);
        case ModuleKind::Tremolo: return make_tremolo_module(rate);
        case ModuleKind::Delay: return make_delay_module(rate);
        case ModuleKind::Reverb: return make_reverb_module(rate);
        case ModuleKind::Limiter: return make_limiter_module(rate);
        case ModuleKind::DynamicEq: return make_dynamic_eq_module(rate);
        case ModuleKind::Expander: return make_expander_module(rate);
        case ModuleKind::Rotary: return make_rotary_module(rate);
        case ModuleKind::PatternDelay: return make_pattern_delay_module(rate);
        case ModuleKind::HarmonicTremolo: return make_harmonic_tremolo_module(rate);
    }
    // Reached only by a value that matches no case, such as a bad integer cast to the enum.
    std::fputs("module kind outside 0..20\n", stderr);
    std::abort();
}

}  // namespace tv::engine
