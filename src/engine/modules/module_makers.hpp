/*
 * Declares the factory functions for the rack's module kinds. Each returns a new module that the
 * caller owns, seen through the RackModule interface, so code that builds a chain does not need
 * the concrete classes.
 */
#pragma once

#include <cstddef>
#include <memory>

// One maker per module kind; each kind's row names its maker. The sample rate
// is already raised to at least 8000 Hz.
namespace tv::engine {

// The forward declaration is enough for these signatures, but code that destroys a returned
// pointer needs the complete type from rack_module.hpp.
class RackModule;

std::unique_ptr<RackModule> make_gate_module(float sample_rate);
std::unique_ptr<RackModule> make_compressor_module(float sample_rate);
std::unique_ptr<RackModule> make_pitch_module(float sample_rate);
std::unique_ptr<RackModule> make_boost_module(float sample_rate);
std::unique_ptr<RackModule> make_drive_module(float sample_rate);
std::unique_ptr<RackModule> make_amp_module(float sample_rate);
std::unique_ptr<RackModule> make_capture_module(float sample_rate);
std::unique_ptr<RackModule> make_eq_module(float sample_rate);
// The one maker with a second argument. The block size comes first, and swapped arguments would
// still compile, as both convert implicitly.
std::unique_ptr<RackModule> make_cab_module(std::size_t max_block, float sample_rate);
std::unique_ptr<RackModule> make_exciter_module(float sample_rate);
std::unique_ptr<RackModule> make_chorus_module(float sample_rate);
std::unique_ptr<RackModule> make_phaser_module(float sample_rate);
std::unique_ptr<RackModule> make_tremolo_module(float sample_rate);
std::unique_ptr<RackModule> make_delay_module(float sample_rate);
std::unique_ptr<RackModule> make_reverb_module(float sample_rate);
std::unique_ptr<RackModule> make_limiter_module(float sample_rate);
std::unique_ptr<RackModule> make_dynamic_eq_module(float sample_rate);
std::unique_ptr<RackModule> make_expander_module(float sample_rate);
std::unique_ptr<RackModule> make_rotary_module(float sample_rate);
std::unique_ptr<RackModule> make_pattern_delay_module(float sample_rate);
std::unique_ptr<RackModule> make_harmonic_tremolo_module(float sample_rate);

}  // namespace tv::engine
