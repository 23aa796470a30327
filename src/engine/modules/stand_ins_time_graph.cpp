#include "engine/modules/module_makers.hpp"
#include "engine/modules/placeholder_module.hpp"

// Stand-ins until these kinds are built; each maker moves to its own module file.
namespace tv::engine {

std::unique_ptr<RackModule> make_rotary_module(float sample_rate) { return make_placeholder_module(ModuleKind::Rotary, sample_rate); }
std::unique_ptr<RackModule> make_pattern_delay_module(float sample_rate) { return make_placeholder_module(ModuleKind::PatternDelay, sample_rate); }
std::unique_ptr<RackModule> make_harmonic_tremolo_module(float sample_rate) { return make_placeholder_module(ModuleKind::HarmonicTremolo, sample_rate); }

}  // namespace tv::engine
