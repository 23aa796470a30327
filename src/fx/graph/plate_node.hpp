#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/space/dattorro_reverb.hpp"

namespace tv::fx {

// Plate reverb node: the reverb and its nine values as last applied.
struct PlateNode {
    static constexpr std::size_t parameter_count = 9;

    DattorroReverb reverb;
    std::array<double, parameter_count> applied{};

    PlateNode(const DattorroLayout& layout, std::span<const double> values);
    void apply(std::span<const double, parameter_count> p);
};

}  // namespace tv::fx
