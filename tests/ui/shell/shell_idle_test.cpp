#include "shell_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::ui {
namespace {

class UiShellIdle : public test::ShellFixture {};

// Once its rows have measured themselves, a shell on which nothing moves asks for no
// frame: a running rack whose input is silent stands still, and one that hears a signal
// asks for its live screens' next frame in 33 ms. The looper's and the take's running
// times ask for the frame that shows their next change.
TEST_F(UiShellIdle, OnlyMovingContentAsksForFrames) {
    struct Case {
        const char* name;
        bool hosted;
        bool audio;
        bool bypassed;
        float level_db;
        std::uint8_t looper_state;
        bool take_recording;
        float take_seconds;
        std::optional<double> redraw_after;
    } cases[] = {
        {"desktop without audio", false, false, false, -60.0f, 0, false, 0.0f, std::nullopt},
        {"editor without audio", true, false, false, -60.0f, 0, false, 0.0f, std::nullopt},
        {"running but bypassed", false, true, true, -20.0f, 0, false, 0.0f, std::nullopt},
        {"running rack, silent input", false, true, false, -60.0f, 0, false, 0.0f, std::nullopt},
        {"editor, silent input", true, true, false, -90.0f, 0, false, 0.0f, std::nullopt},
        {"running rack, NaN level", false, true, false, std::nanf(""), 0, false, 0.0f, std::nullopt},
        {"running rack hearing a signal", false, true, false, -30.0f, 0, false, 0.0f, 0.033},
        {"editor hearing a signal", true, true, false, -59.5f, 0, false, 0.0f, 0.033},
        {"silent looper playing", false, true, false, -60.0f, 2, false, 0.0f, 0.033},
        {"silent looper stopped", false, true, false, -60.0f, 4, false, 0.0f, std::nullopt},
        {"silent take at 2.2 s", false, true, false, -60.0f, 0, true, 2.2f, 0.3},
        {"silent take just before a half", false, true, false, -60.0f, 0, true, 2.49f, 0.033},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tweak = [&](app::AppView& v) {
            v.hosted = c.hosted;
            v.audio.running = c.audio;
            v.audio.bypassed = c.bypassed;
            v.meters.input_db = v.meters.output_db = c.level_db;
            v.looper.state = c.looper_state;
            v.take.recording = c.take_recording;
            v.take.seconds = c.take_seconds;
        };
        const test::DrawnShell still = settle(tweak, 6);
        ASSERT_EQ(still.output.redraw_after.has_value(), c.redraw_after.has_value());
        if (c.redraw_after) EXPECT_NEAR(*still.output.redraw_after, *c.redraw_after, 1e-6);
    }
    // New levels draw at their value; the frame that shows them asks for no other.
    float level = -40.0f;
    const auto levels = [&](app::AppView& v) {
        v.audio.running = true;
        v.audio.bypassed = true;
        v.meters.input_db = v.meters.output_db = level;
    };
    ASSERT_FALSE(settle(levels, 6).output.redraw_after);
    for (int i = 0; i < 3; ++i) {
        level += 6.0f;
        const test::DrawnShell moved = draw({}, levels);
        EXPECT_FALSE(moved.output.redraw_after) << "level " << level;
    }
}

}  // namespace
}  // namespace tv::ui
