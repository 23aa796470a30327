#include "engine/modules/graph_modules.hpp"
#include "engine/modules/module_makers.hpp"
#include "engine/modules/placeholder_module.hpp"

// These kinds pass audio through until the effect library runs their graph node;
// from then on they are built as graph modules.
namespace tv::engine {

std::unique_ptr<RackModule> make_rotary_module(float sample_rate) {
    if (graph_node_available(kRotaryGraph)) return std::make_unique<GraphModule<18>>(kRotaryGraph, sample_rate);
    return make_placeholder_module(ModuleKind::Rotary, sample_rate);
}

std::unique_ptr<RackModule> make_pattern_delay_module(float sample_rate) {
    if (graph_node_available(kPatternDelayGraph)) {
        return std::make_unique<GraphModule<38>>(kPatternDelayGraph, sample_rate);
    }
    return make_placeholder_module(ModuleKind::PatternDelay, sample_rate);
}

std::unique_ptr<RackModule> make_harmonic_tremolo_module(float sample_rate) {
    if (graph_node_available(kHarmonicTremoloGraph)) {
        return std::make_unique<GraphModule<17>>(kHarmonicTremoloGraph, sample_rate);
    }
    return make_placeholder_module(ModuleKind::HarmonicTremolo, sample_rate);
}

}  // namespace tv::engine
