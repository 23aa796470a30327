/*
 * Feeds nine parameter values to a plate reverb, all of them at construction and later only the
 * groups that changed. The applied array holds the last values sent, and each later call is
 * compared with it.
 */
#include "fx/graph/plate_node.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tv::fx {

namespace {

}  // namespace

PlateNode::PlateNode(const DattorroLayout& layout, std::span<const double> values)
    : reverb(DattorroReverb::from_layout(layout)) {
    // Must precede the reads below, which go up to index 8.
    require_values(values, parameter_count, "plate reverb descriptor shape");
    reverb.set_decay(static_cast<float>(values[0]));
    reverb.set_damping(static_cast<float>(values[1]));
    reverb.set_mix(static_cast<float>(values[2]));
    reverb.set_predelay_ms(static_cast<float>(values[3]));
    reverb.set_diffusion(static_cast<float>(values[4]), static_cast<float>(values[5]));
    reverb.wet_stage().set(values[6], values[7], values[8]);
    std::copy(values.begin(), values.begin() + parameter_count, applied.begin());
}

void PlateNode::apply(std::span<const double, parameter_count> p) {
    const std::span<const double> v(p);
    // These four travel as one group: a change in one sends all four again.
    if (differ(v, applied, 0, 4)) {
        reverb.set_decay(static_cast<float>(p[0]));
        reverb.set_damping(static_cast<float>(p[1]));
        reverb.set_mix(static_cast<float>(p[2]));
        reverb.set_predelay_ms(static_cast<float>(p[3]));
    }
    if (differ(v, applied, 4, 6)) reverb.set_diffusion(static_cast<float>(p[4]), static_cast<float>(p[5]));
    if (differ(v, applied, 6, 9)) reverb.wet_stage().set(p[6], p[7], p[8]);
    // Stored last, since the comparisons above need the previous values.
    std::copy(p.begin(), p.end(), applied.begin());
}

}  // namespace tv::fx
