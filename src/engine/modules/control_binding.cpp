/*
 * Resolves a control key to a slot and descriptor when a module is built, then turns slot values
 * into label indices on request. A missing key is tolerated, but an index outside the row stops
 * the program.
 */
#include "engine/modules/control_binding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tv::engine {

BoundControl::BoundControl(ModuleKind kind, std::string_view key) {
    const ModuleKindInfo& info = module_kind_info(kind);
    const auto index = info.find_param(key);
    // Leaves descriptor_ null, which is what bound() and read() test.
    if (!index) return;
    // Reads index the value row without a bounds check, so a bad index has to be caught here.
    if (*index >= info.controls.size() || *index >= max_module_controls) {
        std::fputs("control index outside the kind's controls\n", stderr);
        std::abort();
    }
    index_ = *index;
    // Points into the catalogue row instead of copying it, so that row must outlive the binding.
    descriptor_ = &info.controls[*index];
}

std::size_t BoundControl::choice(ControlValues values) const {
    const float v = std::round(read(values));
    const std::size_t variants = descriptor_ != nullptr ? descriptor_->label_count() : 0;
    // Written as a negation so that NaN also lands on 0. The early return for no labels keeps
    // variants - 1 from wrapping round. With 4 labels, 2.5 rounds to 3 and 9 is clamped to 3.
    if (!(v > 0.0f) || variants == 0) return 0;
    return static_cast<std::size_t>(std::min(v, static_cast<float>(variants - 1)));
}

}  // namespace tv::engine
