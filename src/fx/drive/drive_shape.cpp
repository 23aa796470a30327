/*
 * Shapes one sample: the driven input is clamped to +-3, bent by the chosen curve and scaled by
 * output_gain.
 */
#include "fx/drive/drive_shape.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

float shape_sample(float x, float drive, float output_gain, std::uint8_t curve) {
    const float y = std::clamp(x * drive, -3.0f, 3.0f);
    float shaped;
    switch (curve) {
    case 0: {
        // The cubic peaks at 1 and would fold back beyond it, hence the tighter clamp.
        const float u = std::clamp(y, -1.0f, 1.0f);
        shaped = u - u * u * u / 3.0f;
        break;
    }
    case 1: shaped = std::tanh(y); break;
    case 3: shaped = y > 0.0f ? 1.0f - std::exp(-2.0f * y) : std::exp(2.0f * y) - 1.0f; break;
    default: shaped = std::clamp(y, -1.0f, 1.0f); break;
    }
    return shaped * output_gain;
}

}  // namespace tv::fx
