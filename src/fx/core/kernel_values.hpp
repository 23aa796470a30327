#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "fx/core/node_kind.hpp"
#include "fx/core/parameter_descriptor.hpp"

namespace tv::fx {

// Control values as a kernel takes them: a non-finite value becomes the control's
// default, anything else is clamped into its descriptor range. Frequency maxima
// that depend on the sample rate are left to the kernel.
template <std::size_t N>
std::array<double, N> sanitized_controls(NodeKindId kind, std::span<const double, N> values) {
    const std::span<const ParameterDescriptor> rows = descriptor_rows(kind);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        double v = values[i];
        if (i < rows.size()) {
            if (!std::isfinite(v)) v = rows[i].default_value;
            v = std::clamp(v, rows[i].min, rows[i].max);
        }
        out[i] = v;
    }
    return out;
}

// The kind's defaults in descriptor order.
template <std::size_t N>
std::array<double, N> default_controls(NodeKindId kind) {
    const std::span<const ParameterDescriptor> rows = descriptor_rows(kind);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N && i < rows.size(); ++i) out[i] = rows[i].default_value;
    return out;
}

}  // namespace tv::fx
