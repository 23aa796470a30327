/*
 * Checks how a tuner button's state turns into display text and a status, and how its sizes follow
 * from two arguments. Each table row fills a new button, passes it through tuner_reading and
 * compares reading, status and caption, while the size test calls tuner_metrics directly.
 */
#include "studio/tuner_button.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tv::studio {
namespace {

TEST(TunerReading, TextAndStatus) {
    struct Case {
        // Without a note the result is "--" and NoSignal, even though that row's 3 cents lie
        // within the tolerance.
        std::optional<std::string> note;
        std::optional<float> cents;
        // When set, this text takes the place of the cents in the reading.
        std::optional<std::string> detail;
        // In these rows 1 gives InTune even at 40 cents against a tolerance of 4, 0 gives
        // OutOfTune at 1 cent, and 2 lets the tolerance decide, limit included: -4.0 still passes.
        std::uint8_t in_tune;
        float tolerance;
        std::string reading;
        TunerStatus status;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {std::nullopt, 3.0f, std::nullopt, 2, 4, "--", TunerStatus::NoSignal},
        {"E2", 3.0f, std::nullopt, 2, 4, "E2 +3\u00A2", TunerStatus::InTune},
        // 4.5 shows as +4 (ties to even) yet lies outside the tolerance.
        {"E2", 4.5f, std::nullopt, 2, 4, "E2 +4\u00A2", TunerStatus::OutOfTune},
        {"E2", -4.0f, std::nullopt, 2, 4, "E2 -4\u00A2", TunerStatus::InTune},
        {"A2", 2.5f, std::nullopt, 2, 4, "A2 +2\u00A2", TunerStatus::InTune},
        // A reading that rounds to zero carries no sign.
        {"A2", -0.3f, std::nullopt, 2, 4, "A2 0\u00A2", TunerStatus::InTune},
        {"A2", 3.5f, std::nullopt, 2, 4, "A2 +4\u00A2", TunerStatus::InTune},
        {"A2", 1.0f, "Hold", 0, 4, "A2 \u00B7 Hold", TunerStatus::OutOfTune},
        {"A2", 40.0f, std::nullopt, 1, 4, "A2 +40\u00A2", TunerStatus::InTune},
        {"A2", std::nullopt, std::nullopt, 2, 4, "A2", TunerStatus::OutOfTune},
        // Cents that are not finite are treated as absent.
        {"A2", nan, std::nullopt, 2, 4, "A2", TunerStatus::OutOfTune},
        {"A2", std::numeric_limits<float>::infinity(), std::nullopt, 2, 1e9f, "A2", TunerStatus::OutOfTune},
    };
    for (const Case& c : cases) {
        // Names the failing row by its expected text; three rows share "A2", so the trace alone
        // doesn't tell those apart.
        SCOPED_TRACE(c.reading);
        TunerButton b;
        b.label = "Tuner";
        b.note = c.note;
        b.cents = c.cents;
        b.detail = c.detail;
        b.in_tune = c.in_tune;
        b.tolerance = c.tolerance;
        const TunerReading r = tuner_reading(b);
        EXPECT_EQ(r.reading, c.reading);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.caption, "Tuner \u00B7 " + c.reading);
    }
}

TEST(TunerMetrics, SizesByVariantAndDensity) {
    // Exact float comparison works here because these whole numbers have exact float values.
    EXPECT_EQ(tuner_metrics(1, true).height, 24.0f);
    EXPECT_EQ(tuner_metrics(2, false).height, 28.0f);
    EXPECT_EQ(tuner_metrics(3, false).height, 34.0f);
    EXPECT_EQ(tuner_metrics(3, false).radius, 6.0f);
    EXPECT_EQ(tuner_metrics(0, true).font_size, 13.0f);
    EXPECT_EQ(tuner_metrics(0, false).height, 24.0f);
}

}  // namespace
}  // namespace tv::studio
