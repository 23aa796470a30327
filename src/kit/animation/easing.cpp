/*
 * Turns linear progress into eased progress; each curve maps 0 to 0 and 1 to 1.
 */
#include "kit/animation/easing.hpp"

#include <algorithm>
#include <cmath>

namespace tv::kit {

float apply_easing(Easing easing, float t) {
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    switch (easing) {
    case Easing::Linear:
        return t;
    case Easing::EaseOutCubic: {
        const float u = 1.0f - t;
        return 1.0f - u * u * u;
    }
    // At t = 0.25 this gives 0.0625 * 2.5 = 0.15625.
    default:
        return t * t * (3.0f - 2.0f * t);
    }
}

}  // namespace tv::kit
