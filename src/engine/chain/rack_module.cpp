/*
 * Reads a rack's control values by key, as numbers or as choices, and builds modules with the
 * maker from their kind's row. A key that is not found reads 0, but a control index or a kind out
 * of range ends the process.
 */
#include "engine/chain/rack_module.hpp"

#include "engine/modules/graph_modules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The convolver is complete only where the cab module lives; the default swap frees it here.
#include "fx/cabinet/convolver.hpp"

namespace tv::engine {

std::unique_ptr<fx::Convolver> RackModule::swap_impulse(std::unique_ptr<fx::Convolver> next) {
    next.reset();
    return nullptr;
}

float read_control(ControlValues values, const ModuleKindInfo& info, std::string_view key) {
    const auto index = info.find_param(key);
    if (!index) return 0.0f;
    // The first limit protects the descriptor lookup below, the second the module's value slots.
    if (*index >= info.controls.size() || *index >= max_module_controls) {
        std::fputs("control index outside the kind's controls\n", stderr);
        std::abort();
    }
    const float value = values[*index];
    const ControlDescriptor& d = info.controls[*index];
    if (d.off_at_default && value == d.default_value) return 0.0f;
    return value;
}

std::size_t read_choice(ControlValues values, const ModuleKindInfo& info, std::string_view key,
                        std::size_t variants) {
    const float v = std::round(read_control(values, info, key));
    // Written so that NaN fails the test too and gives 0. The zero check must come before variants
    // - 1, which would wrap around. With 4 variants, 2.5 rounds to 3 and 7 is held at 3.
    if (!(v > 0.0f) || variants == 0) return 0;
    const auto max_index = static_cast<float>(variants - 1);
    return static_cast<std::size_t>(std::min(v, max_index));
}

// The graph-backed makers build the node kinds their rows name.
static_assert(kDynamicEqGraph.node == module_kind_info(ModuleKind::DynamicEq).graph_node);
static_assert(kExpanderGraph.node == module_kind_info(ModuleKind::Expander).graph_node);
static_assert(kRotaryGraph.node == module_kind_info(ModuleKind::Rotary).graph_node);
static_assert(kPatternDelayGraph.node == module_kind_info(ModuleKind::PatternDelay).graph_node);
static_assert(kHarmonicTremoloGraph.node == module_kind_info(ModuleKind::HarmonicTremolo).graph_node);

std::unique_ptr<RackModule> create_module(ModuleKind kind, std::size_t max_block, float sample_rate) {
    // The enum can hold any 8-bit number, so the kind is checked before its row is looked up.
    if (kind_index(kind) >= module_kind_count) {
        std::fputs("module kind outside the catalogue\n", stderr);
        std::abort();
    }
    return module_kind_info(kind).make(max_block, std::max(sample_rate, 8000.0f));
}

}  // namespace tv::engine
