/*
 * Checks shape_sample for curve numbers 0 to 3 against values worked out from their formulas,
 * including inputs beyond the limits.
 */
#include "fx/drive/drive_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DriveShape, CurvesAndLimits) {
    struct Case {
        float x, drive, output_gain;
        int curve;
        double expected;
    };
    // Input times drive enters the curve and output gain scales the result: on curve 2, 0.7 * 2 =
    // 1.4 is limited to 1, then halved to 0.5. On curve 3, -9 is held at -3, which gives exp(-6) -
    // 1.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0, 2.0 / 3.0},          // the cubic tops out at 2/3
        {0.5f, 4.0f, 1.0f, 0, 2.0 / 3.0},          // driven into the flat top
        {-0.3f, 1.0f, 2.0f, 0, 2.0 * (-0.3 + 0.009)},
        {0.5f, 1.0f, 1.0f, 1, std::tanh(0.5)},
        {10.0f, 1.0f, 1.0f, 1, std::tanh(3.0)},    // pre-clamped to +-3
        {0.7f, 2.0f, 0.5f, 2, 0.5},
        {-0.2f, 1.0f, 1.0f, 2, -0.2},
        {1.0f, 1.0f, 1.0f, 3, 1.0 - std::exp(-2.0)},
        {-1.0f, 1.0f, 1.0f, 3, std::exp(-2.0) - 1.0},
        {-9.0f, 1.0f, 1.0f, 3, std::exp(-6.0) - 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(tv::fx::shape_sample(c.x, c.drive, c.output_gain, static_cast<std::uint8_t>(c.curve)),
                    c.expected, 1e-6)
            << "x " << c.x << " curve " << c.curve;
    }
}

}  // namespace
