#pragma once

// Dialog decisions made in a pass that the toolkit throws away are carried into the
// pass that follows it, and only into that one.

#include "kit/context.hpp"

#include <cstdint>

namespace tv::kit {

template <typename T>
struct CarriedDecision {
    T value{};
    std::uint64_t pass = 0;  // the pass that made the decision
};

// Reports `value`, or the decision carried from the previous pass when this pass made
// none. In a pass that will be discarded the value is kept and none is reported. A kept
// value is taken by the next pass only: one left over (the dialog was not drawn in that
// pass) is dropped rather than reported at a later opening.
template <typename T>
T carry_decision(Context& context, Id id, T none, T value) {
    const std::uint64_t pass = context.cumulative_pass_number();
    if (context.will_discard()) {
        if (value != none) context.write_temp<CarriedDecision<T>>(id, {value, pass});
        return none;
    }
    const std::optional<CarriedDecision<T>> stored = context.read_temp<CarriedDecision<T>>(id);
    if (stored) context.remove<CarriedDecision<T>>(id);
    if (value != none) return value;
    if (stored && stored->value != none && stored->pass + 1 == pass) return stored->value;
    return none;
}

}  // namespace tv::kit
