/*
 * Gives seven module kinds a maker that returns a placeholder tagged with that kind, so
 * create_module can build these kinds by the same calls as the others, with the sample rate handed
 * straight on.
 */
#include "engine/modules/module_makers.hpp"
#include "engine/modules/placeholder_module.hpp"

// Stand-ins until these kinds are built; each maker moves to its own module file.
namespace tv::engine {

std::unique_ptr<RackModule> make_gate_module(float sample_rate) { return make_placeholder_module(ModuleKind::Gate, sample_rate); }
std::unique_ptr<RackModule> make_compressor_module(float sample_rate) { return make_placeholder_module(ModuleKind::Comp, sample_rate); }
std::unique_ptr<RackModule> make_boost_module(float sample_rate) { return make_placeholder_module(ModuleKind::Boost, sample_rate); }
std::unique_ptr<RackModule> make_eq_module(float sample_rate) { return make_placeholder_module(ModuleKind::Eq, sample_rate); }
std::unique_ptr<RackModule> make_exciter_module(float sample_rate) { return make_placeholder_module(ModuleKind::Exciter, sample_rate); }
std::unique_ptr<RackModule> make_limiter_module(float sample_rate) { return make_placeholder_module(ModuleKind::Limiter, sample_rate); }
// The unnamed first argument is the block size, which create_module passes to this maker alone;
// the placeholder is built without it.
std::unique_ptr<RackModule> make_cab_module(std::size_t, float sample_rate) { return make_placeholder_module(ModuleKind::Cab, sample_rate); }

}  // namespace tv::engine
