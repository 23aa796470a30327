#include "shell_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

class UiShellIdle : public test::ShellFixture {};

// Once its rows have measured themselves, a shell on which nothing moves asks for no
// frame; the live screens of a running rack ask for the next one in 16 ms.
TEST_F(UiShellIdle, OnlyMovingContentAsksForFrames) {
    struct Case {
        const char* name;
        bool hosted;
        bool audio;
        bool bypassed;
        std::optional<double> redraw_after;
    } cases[] = {
        {"desktop without audio", false, false, false, std::nullopt},
        {"editor without audio", true, false, false, std::nullopt},
        {"running but bypassed", false, true, true, std::nullopt},
        {"running rack", false, true, false, 0.016},
        {"running rack in the editor", true, true, false, 0.016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tweak = [&](app::AppView& v) {
            v.hosted = c.hosted;
            v.audio_running = c.audio;
            v.bypassed = c.bypassed;
        };
        const test::DrawnShell still = settle(tweak, 6);
        ASSERT_EQ(still.output.redraw_after.has_value(), c.redraw_after.has_value());
        if (c.redraw_after) EXPECT_NEAR(*still.output.redraw_after, *c.redraw_after, 1e-9);
    }
    // New levels draw at their value; the frame that shows them asks for no other.
    float level = -40.0f;
    const auto levels = [&](app::AppView& v) {
        v.audio_running = true;
        v.bypassed = true;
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
