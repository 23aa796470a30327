#include "app/state/panel_values.hpp"

#include "app/platform/redraw_notifier.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tv::app {
namespace {

using engine::ModuleKind;

TEST(PeakGuardRows, DefaultGuardSitsAtItsDefaultsAndRowsFollowTheValues) {
    const auto rows = peak_guard_rows(fx::PeakGuardSettings{});
    const char* labels[] = {"Ceiling", "Release", "Hold", "Auto Release"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].value_position, rows[i].default_position) << labels[i];
    }

    fx::PeakGuardSettings guard;
    guard.ceiling_db = -18.0f;  // the bottom of the ceiling's range
    guard.release_ms = 1000.0f;
    guard.hold_ms = 50.0f;
    guard.adaptive_percent = 25.0f;
    const auto moved = peak_guard_rows(guard);
    EXPECT_NEAR(moved[0].value_position, 0.0f, 1e-6f);
    EXPECT_NEAR(moved[1].value_position, 1.0f, 1e-5f);
    EXPECT_NEAR(moved[2].value_position, 0.5f, 1e-6f);
    EXPECT_NEAR(moved[3].value_position, 0.25f, 1e-6f);
    EXPECT_NEAR(moved[0].default_position, rows[0].default_position, 0.0f);
    EXPECT_EQ(peak_guard_row(guard, 2).value_position, moved[2].value_position);
}

class ExpanderCurve : public ::testing::Test {
protected:
    engine::ModuleState expander = engine::default_module_state(ModuleKind::Expander);
    engine::ControlValues values() const { return engine::ControlValues(expander.values); }

    static constexpr float left = 10.0f, right = 330.0f, top = 20.0f, bottom = 140.0f, full_db = 60.0f;
};

TEST_F(ExpanderCurve, RunsFromMinus96DbOnTheLeftToZeroOnTheRight) {
    const CurvePoints first = screen_curve_points(values(), left, right, top, bottom, full_db, 0);
    const CurvePoints last = screen_curve_points(values(), left, right, top, bottom, full_db, 64);
    EXPECT_EQ(first.open.x, left);
    EXPECT_EQ(first.close.x, left);
    EXPECT_EQ(last.open.x, right);
    EXPECT_EQ(last.close.x, right);

    // Defaults: threshold -40 dB, ratio 3, knee 6 dB, range 30 dB, hysteresis 4 dB.
    // At -48 dB the open curve lies 8 dB below its threshold (16 dB of attenuation), the
    // close curve 4 dB (8 dB); at -96 dB both reach the 30 dB range. 60 dB spans 120 px.
    const CurvePoints mid = screen_curve_points(values(), left, right, top, bottom, full_db, 32);
    EXPECT_FLOAT_EQ(mid.open.x, 170.0f);
    EXPECT_FLOAT_EQ(mid.open.y, 52.0f);
    EXPECT_FLOAT_EQ(mid.close.y, 36.0f);
    EXPECT_FLOAT_EQ(first.open.y, 80.0f);
    EXPECT_FLOAT_EQ(first.close.y, 80.0f);
}

TEST_F(ExpanderCurve, ALevelWellAboveTheThresholdLiesOnTheTopEdge) {
    const engine::ModuleKindInfo& info = engine::module_kind_info(ModuleKind::Expander);
    ASSERT_TRUE(expander.set_param(info, "threshold", -60.0f));
    ASSERT_TRUE(expander.set_param(info, "knee", 6.0f));
    // Step 48 is -24 dB: above the open and the close threshold by more than half the knee.
    const CurvePoints points = screen_curve_points(values(), left, right, top, bottom, full_db, 48);
    EXPECT_EQ(points.open.y, top);
    EXPECT_EQ(points.close.y, top);

    // Within half the knee of the open threshold the soft knee already attenuates.
    ASSERT_TRUE(expander.set_param(info, "threshold", -26.0f));
    const CurvePoints in_knee = screen_curve_points(values(), left, right, top, bottom, full_db, 48);
    EXPECT_GT(in_knee.open.y, top);
    EXPECT_EQ(in_knee.close.y, top);
}

struct CountingTarget : RedrawTarget {
    std::atomic<int> requests{0};
    void request_redraw() override { requests.fetch_add(1); }
};

TEST(RedrawNotifierTest, CopiesCallFromAnyThreadAndKeepTheTargetAlive) {
    auto target = std::make_shared<CountingTarget>();
    RedrawNotifier notifier = redraw_notifier(target);
    std::weak_ptr<CountingTarget> watch = target;
    target.reset();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy = notifier] {
            for (int i = 0; i < 250; ++i) copy();
        });
    }
    notifier = RedrawNotifier{};
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(watch.expired());  // the last copy went with its thread

    auto kept = std::make_shared<CountingTarget>();
    RedrawNotifier again(kept);
    std::thread([copy = again] { copy(); }).join();
    EXPECT_EQ(kept->requests, 1);
    RedrawNotifier{}();  // a notifier without a target does nothing
}

}  // namespace
}  // namespace tv::app
