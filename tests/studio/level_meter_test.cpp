/*
 * Checks how the level meter turns decibels or fractions into a level, a peak and a clip flag, how
 * it divides its bar into zones, and what it paints. The value and geometry tests call plain
 * functions. The fixture tests show a meter in a headless frame and judge it by the vertices and
 * colours it adds.
 */
#include "studio/level_meter.hpp"

#include "studio_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

namespace tv::studio {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(LevelMeterValues, FromDecibels) {
    struct Case {
        float level_db;
        float peak_db;
        float level;
        float peak;
        bool clip;
    };
    // Decibels map to (dB + 60) / 60, held between 0 and 1: -30 gives 0.5 and +3 gives 1. Values
    // that are not finite give 0, even positive infinity. The clip flag comes on at -0.05 dB, just
    // under full scale.
    const Case cases[] = {
        {-60, -60, 0, 0, false},
        {nan, nan, 0, 0, false},
        {-inf, inf, 0, 0, false},
        {-30, -0.05f, 0.5f, 59.95f / 60.0f, true},
        {-30, -0.06f, 0.5f, 59.94f / 60.0f, false},
        // A level above the peak is held at the peak.
        {-6, -12, 0.8f, 0.8f, false},
        {0, 3, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level_db << " / " << c.peak_db);
        const LevelMeter m = meter_levels_from_db(c.level_db, c.peak_db);
        EXPECT_NEAR(m.level, c.level, 1e-5f);
        EXPECT_NEAR(m.peak, c.peak, 1e-5f);
        EXPECT_EQ(m.clip, c.clip);
    }
    // The fraction rule lights the clip cap only when built from fractions.
    EXPECT_TRUE(LevelMeter::make(0.5f, 0.996f).clip);
    EXPECT_FALSE(LevelMeter::make(0.5f, 0.994f).clip);
    // The fraction rule would light the cap for 0.9967, as it does for 0.996 above, so this shows
    // that the decibel path keeps its own threshold.
    EXPECT_FALSE(meter_levels_from_db(-30, -0.2f).clip);  // a fraction of 0.9967
    EXPECT_EQ(LevelMeter::make(nan, 0.5f).level, 0.0f);
}

TEST(LevelMeterGeometry, ZonesCaptionColumnAndShortBars) {
    LevelMeter m = LevelMeter::make(0.8f, 0.8f);
    const MeterGeometry g = meter_geometry(m, {{0, 0}, {160, 14}}, 0);
    ZoneFill fills[3];
    // The return value says how many entries were filled. A level of 0.8 passes the zone border at
    // 0.72, so it needs two of the three.
    const int n = meter_zone_fills(m, g.inner, m.level, fills);
    ASSERT_EQ(n, 2);
    const float len = g.inner.width();
    EXPECT_NEAR(fills[0].rect.max.x, g.inner.min.x + 0.72f * len, 1e-3f);
    EXPECT_EQ(fills[1].zone, 1);
    EXPECT_NEAR(fills[1].rect.min.x, g.inner.min.x + 0.72f * len, 1e-3f);
    EXPECT_NEAR(fills[1].rect.max.x, g.inner.min.x + 0.80f * len, 1e-3f);
    EXPECT_EQ(meter_zone_fills(m, g.inner, 0.002f, fills), 0);

    // A narrow caption still leaves the asked-for column.
    LevelMeter out = LevelMeter::make(0.5f, 0.6f);
    out.caption = "OUT";
    out.min_caption_width = 42.0f;
    EXPECT_EQ(meter_size(out, 20.0f).x, 42.0f + out.length);
    // The column is the larger of the asked-for minimum and the text plus 8: 50 + 8 gives 58,
    // while 20 + 8 falls short of 42.
    EXPECT_EQ(meter_size(out, 50.0f).x, 58.0f + out.length);

    // A vertical meter shorter than 15 points keeps an 8-point body over the cap.
    LevelMeter v = LevelMeter::make(0.5f, 0.6f);
    v.vertical = true;
    v.length = 12.0f;
    const MeterGeometry vg = meter_geometry(v, {{0, 0}, {16, 12}}, 0);
    EXPECT_FLOAT_EQ(vg.body.height(), 8.0f);
    EXPECT_LT(vg.body.min.y, vg.cap.max.y);
    // Upwards from the bottom.
    const int vn = meter_zone_fills(v, vg.inner, 0.5f, fills);
    ASSERT_EQ(vn, 1);
    // Screen y grows downwards, so a fill that rises from the bottom has its max.y on the inner
    // edge.
    EXPECT_FLOAT_EQ(fills[0].rect.max.y, vg.inner.max.y);
}

class LevelMeterShown : public ::testing::Test {
protected:
    test::DrawCapture shown(const LevelMeter& m, kit::Vec2 at = {20, 20}) {
        test::DrawCapture out;
        test::draw_frame(kit_, kit::KitTheme::dark_preset(), {}, [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
            out = test::capture_drawing([&](const kit::Painter&) { m.show(ui); });
            // Taken straight after show(), while the meter is still the last item, so tests can
            // check the space it claimed.
            after_ = ImGui::GetItemRectMax();
        });
        return out;
    }
    test::HeadlessKit kit_;
    ImVec2 after_;
};

TEST_F(LevelMeterShown, HoldLineThreshold) {
    LevelMeter m = LevelMeter::make(0.3f, 0.4f);
    const std::size_t plain = shown(m).vertices.size();
    m.peak_hold = 0.01f;
    // Equal vertex counts mean no hold line was added. At 0.01 it is still left out, and at 0.011
    // it appears.
    EXPECT_EQ(shown(m).vertices.size(), plain);
    m.peak_hold = 0.011f;
    EXPECT_GT(shown(m).vertices.size(), plain);
}

TEST_F(LevelMeterShown, OffScreenAllocatesButPaintsNothing) {
    const LevelMeter m = LevelMeter::make(0.3f, 0.4f);
    EXPECT_TRUE(shown(m, {20, 2000}).empty());
    // The layout must advance by the full 160 points even when nothing is painted, or content
    // would shift as a meter scrolls out of view.
    EXPECT_FLOAT_EQ(after_.x, 20.0f + 160.0f);
    EXPECT_FALSE(shown(m).empty());
}

TEST_F(LevelMeterShown, ClipCapInDanger) {
    const kit::KitTheme t = kit::KitTheme::dark_preset();
    const auto has = [](const test::DrawCapture& c, kit::Color col) {
        // Colours are compared exactly, so a blended or faded shade of the wanted colour does not
        // count.
        for (const ImDrawVert& v : c.vertices)
            if (test::DrawCapture::kit_color(v) == col) return true;
        return false;
    };
    EXPECT_TRUE(has(shown(meter_levels_from_db(-20, -0.05f)), t.danger));
    EXPECT_FALSE(has(shown(meter_levels_from_db(-20, -0.06f)), t.danger));
    EXPECT_FALSE(has(shown(meter_levels_from_db(nan, nan)), t.success));
}

TEST(StatPairRow, TakesAtLeastAHundredPoints) {
    test::HeadlessKit kit;
    ImVec2 size{};
    test::draw_frame(kit, kit::KitTheme::light_preset(), {}, [&](kit::Ui& ui) {
        // The child is narrower than the row's minimum, so the row must overflow it rather than
        // shrink to 60.
        ImGui::BeginChild("narrow", ImVec2(60, 80));
        stat_pair_row(ui, "Peak", "-3.2 dB", "GR", "6.0 dB", true);
        size = ImGui::GetItemRectSize();
        ImGui::EndChild();
    });
    EXPECT_FLOAT_EQ(size.x, 100.0f);
    EXPECT_FLOAT_EQ(size.y, 34.0f);
}

}  // namespace
}  // namespace tv::studio
