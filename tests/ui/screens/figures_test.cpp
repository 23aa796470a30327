#include "screen_fixture.hpp"

#include "studio/studio_color.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/screens/screen_figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Rect;
using test::DrawCapture;

constexpr Color red = Color::hex(0xE11D48);
constexpr Color green = Color::hex(0x22C55E);
const Rect area{{10, 10}, {180, 84}};  // 170 x 74, centre (95, 47)

TEST(UiScreenFigures, CompressorSlopeAndRatioLimits) {
    engine::ModuleState comp = test::module_of(1);
    comp.values[0] = -24.5f;  // knee at s = 0.5
    const auto slope_above_knee = [&](float ratio) {
        comp.values[1] = ratio;
        const std::vector<Vec2> t = figure::compressor_trace(area, comp);
        EXPECT_EQ(t.size(), 84u);
        // Rise per unit of x, against the unity line's H / pw.
        const float rise = (t[60].y - t[80].y) / (t[80].x - t[60].x);
        return rise / (area.height() / (area.width() - 14.0f));
    };
    EXPECT_NEAR(slope_above_knee(1.2f), 5.0f / 6.0f, 1e-4);
    EXPECT_NEAR(slope_above_knee(4.0f), 0.25f, 1e-4);
    EXPECT_NEAR(slope_above_knee(0.5f), 5.0f / 6.0f, 1e-4);
    EXPECT_NEAR(slope_above_knee(20.0f), 1.0f / 12.0f, 1e-4);
    // Below the knee the trace follows the unity line.
    const std::vector<Vec2> t = figure::compressor_trace(area, comp);
    EXPECT_FLOAT_EQ(t[0].y, area.max.y);
    EXPECT_NEAR(t[20].y, area.max.y - 20.0f / 83.0f * area.height(), 1e-3);
}

TEST(UiScreenFigures, EqualiserHighPassZoneAndCurveEnd) {
    EXPECT_FALSE(figure::equaliser_highpass_edge(area, 24.0f));
    EXPECT_FALSE(figure::equaliser_highpass_edge(area, 25.0f));
    EXPECT_FALSE(figure::equaliser_highpass_edge(area, 10.0f));
    EXPECT_FLOAT_EQ(*figure::equaliser_highpass_edge(area, 220.0f), area.min.x + 0.22f * area.width());
    EXPECT_FLOAT_EQ(*figure::equaliser_highpass_edge(area, 900.0f), area.min.x + 0.22f * area.width());
    EXPECT_FLOAT_EQ(*figure::equaliser_highpass_edge(area, 122.0f), area.min.x + 0.11f * area.width());

    // The curve ends on the last band, never on the high-pass control behind it.
    engine::ModuleState eq = test::module_of(7);
    for (int b = 0; b < 8; ++b) eq.values[static_cast<std::size_t>(b)] = 0.0f;
    eq.values[7] = -1.5f;
    eq.values[8] = 72.0f;
    const std::vector<Vec2> c = figure::equaliser_curve(area, eq);
    ASSERT_EQ(c.size(), 96u);
    EXPECT_NEAR(c.back().y, area.center().y + 0.0525f * area.height(), 1e-3);
    EXPECT_FLOAT_EQ(c.back().x, area.max.x);
    EXPECT_FLOAT_EQ(c.front().y, area.center().y);
    // Smoothstep between the last two bands: on the way down, above the end.
    EXPECT_GT(c[88].y, area.center().y);
    EXPECT_LT(c[88].y, c.back().y);
}

TEST(UiScreenFigures, CabinetAirAndExpanderSpan) {
    for (const float model : {0.0f, 1.0f, 2.0f, 2.9f}) EXPECT_FLOAT_EQ(figure::cabinet_air_term(0.0f, model), 0.15f);
    for (const float model : {3.0f, 7.0f}) EXPECT_FLOAT_EQ(figure::cabinet_air_term(0.0f, model), 0.08f);
    EXPECT_FLOAT_EQ(figure::cabinet_air_term(20.0f, 7.0f), 0.025f * 6.0f + 0.08f);

    struct Span {
        float range, span;
    };
    for (const Span s : {Span{30, 36}, Span{0.5f, 12}, Span{0, 12}, Span{12, 12}, Span{12.01f, 24}, Span{96, 96}})
        EXPECT_EQ(figure::expander_span_db(s.range), s.span) << s.range;
}

TEST(UiScreenFigures, DynamicEqFrequenciesKeepTheBandBelowTheTop) {
    struct Case {
        float band;
        std::uint32_t rate;
        double band_point, top;
    };
    const Case cases[] = {
        {2800.0f, 48000, 2800.0, 23520.0},
        {20000.0f, 8000, 3600.0, 3920.0},     // 0.45 fs first, then below 0.49 fs
        {20000.0f, 4000, 3600.0, 3920.0},     // rates below 8 kHz read as 8 kHz
        {10.0f, 48000, 20.0, 23520.0},
        {20000.0f, 192000, 20000.0, 24000.0}, // the axis stops at 24 kHz
    };
    for (const Case& c : cases) {
        const auto f = figure::dynamic_eq_frequencies(c.band, c.rate);
        EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
        EXPECT_NE(std::find_if(f.begin(), f.end(), [&](double v) { return std::abs(v - c.band_point) < 1e-6; }), f.end())
            << c.band << " @ " << c.rate;
        EXPECT_NEAR(f.back(), std::max(c.top, c.band_point), 1e-6);
        EXPECT_NEAR(f.front(), 20.0, 1e-9);
    }
}

TEST(UiScreenFigures, PatternDelaySpan) {
    engine::ModuleState pd = test::module_of(19);
    for (std::size_t i = 0; i < 8; ++i) {
        pd.values[14 + 3 * i] = 0.5f + static_cast<float>(i);
        pd.values[15 + 3 * i] = 0.0f;
    }
    EXPECT_EQ(figure::pattern_time_span(pd, 0), 1.0f);  // only the source tap A at 0.5
    EXPECT_EQ(figure::pattern_time_span(pd, 3), 4.0f);  // the source D at 3.5
    pd.values[15 + 3 * 5] = 0.4f;                        // F at 5.5 sounds
    EXPECT_EQ(figure::pattern_time_span(pd, 0), 6.0f);
}

class UiFigurePaint : public ::testing::Test, protected test::ScreenPainting {
protected:
    DrawCapture draw(std::uint8_t kind, const engine::ModuleState& m, Rect r = area, ScreenInputs in = {},
                     Color p = red, Color s = green, std::uint32_t rate = 48000) {
        return figure(kind, m, r, in, p, s, rate);
    }
};

TEST_F(UiFigurePaint, EveryFigureStaysFiniteLitAndUnlit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ScreenInputs live{2.1f, 0.33f, 0.6f, 0.4f, 0.5f, 0.7f};
    // Meters that are not finite reach the figures as 0.
    const ScreenInputs broken = card_screen_inputs({nan, nan, nan, nan, nan, nan, nan}, true, 0.4f);
    for (std::uint8_t k = 0; k < 21; ++k) {
        for (const auto& [in, lit] : {std::pair{live, true}, std::pair{live, false}, std::pair{broken, true}}) {
            const DrawCapture c = draw(k, test::module_of(k, lit), area, in);
            EXPECT_FALSE(c.empty()) << int(k);
            EXPECT_TRUE(std::all_of(c.vertices.begin(), c.vertices.end(),
                                    [](const ImDrawVert& v) { return std::isfinite(v.pos.x) && std::isfinite(v.pos.y); }))
                << int(k);
        }
    }
}

TEST_F(UiFigurePaint, CapsAndEmbersNeedRoom) {
    // Equaliser caps: the bar colour at 0.8, one colour when both screen colours agree.
    engine::ModuleState eq = test::module_of(7);
    const Color cap = studio::linear_multiply(red, 0.8f);
    EXPECT_TRUE(test::of_color(draw(7, eq, {{0, 0}, {120, 40}}, {}, red, red), cap).empty());
    EXPECT_FALSE(test::of_color(draw(7, eq, {{0, 0}, {120, 41}}, {}, red, red), cap).empty());
    // Amp embers are the only thing in the second colour on a narrow screen (no tone curve).
    engine::ModuleState amp = test::module_of(5);
    const ScreenInputs in{0.0f, 0.1f, 0.5f, 0.0f, 0.0f, 0.8f};
    const auto embers = [&](float h) {
        const DrawCapture c = draw(5, amp, {{0, 0}, {50, h}}, in, red, green);
        return std::count_if(c.vertices.begin(), c.vertices.end(), [](const ImDrawVert& v) {
            const Color s = DrawCapture::straight_color(v);
            return s.a > 0 && s.g > s.r + 40;
        });
    };
    EXPECT_EQ(embers(44.0f), 0);
    EXPECT_GT(embers(46.0f), 0);
}

TEST_F(UiFigurePaint, ExpanderClosingCurveOnlyWithHysteresis) {
    engine::ModuleState ex = test::module_of(17);
    const Color dashes = studio::gamma_multiply(red, 0.92f);
    test::set(ex, 17, "hysteresis", 0.0f);
    EXPECT_TRUE(test::of_color(draw(17, ex), dashes).empty());
    test::set(ex, 17, "hysteresis", 6.0f);
    EXPECT_FALSE(test::of_color(draw(17, ex), dashes).empty());
    ex.enabled = false;
    EXPECT_FALSE(test::of_color(draw(17, ex), studio::gamma_multiply(red, 0.48f)).empty());
    // The three grid lines at 0, half and the whole span.
    const Color grid = studio::gamma_multiply(red, 0.34f);
    std::set<int> rows;
    for (const ImDrawVert& v : test::of_color(draw(17, ex), grid)) rows.insert(static_cast<int>(std::lround(v.pos.y)));
    // Labelled plot: top 10 + 3 + 2 = 15, bottom 84 - 3 - 12 = 69, middle 42.
    for (const int y : {15, 42, 69})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](int r) { return std::abs(r - y) <= 1; })) << y;
}

// Centre y of the vertices of one colour near x.
std::optional<float> centre_near(const std::vector<ImDrawVert>& vs, float x) {
    float lo = 1e9f, hi = -1e9f;
    for (const ImDrawVert& v : vs) {
        if (std::abs(v.pos.x - x) > 2.5f) continue;
        lo = std::min(lo, v.pos.y);
        hi = std::max(hi, v.pos.y);
    }
    if (lo > hi) return std::nullopt;
    return (lo + hi) / 2.0f;
}

TEST_F(UiFigurePaint, DelayEchoTicks) {
    engine::ModuleState delay = test::module_of(13);
    delay.values[0] = 400.0f;
    delay.values[3] = 1.0f;
    const float w = area.width();
    const float sp = std::clamp(400.0f / 1200.0f * 0.08f + 0.1f, 0.09f, 0.14f);
    const auto tick_x = [&](int i) { return area.min.x + std::min(sp * static_cast<float>(i) + 0.08f, 0.95f) * w; };
    const Color tick = studio::linear_multiply(red, 0.82f);

    delay.values[1] = 0.0f;  // feedback 0: only the first echo has length
    const auto flat = test::of_color(draw(13, delay, area, {}, red, red), tick);
    for (const ImDrawVert& v : flat) {
        if (std::abs(v.pos.y - area.center().y) > 1.5f) EXPECT_NEAR(v.pos.x, tick_x(0), 2.5f);
    }
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(centre_near(flat, tick_x(i))) << i;

    delay.values[1] = 0.8f;
    const float upper = area.min.y + 0.34f * area.height(), lower = area.max.y - 0.3f * area.height();
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        delay.values[5] = mode;
        const auto ticks = test::of_color(draw(13, delay, area, {}, red, red), tick);
        for (int i = 0; i < 7; ++i) {
            const auto y = centre_near(ticks, tick_x(i));
            ASSERT_TRUE(y) << mode << " " << i;
            const float want = mode == 2.0f ? (i % 2 ? lower : upper) : area.center().y;
            EXPECT_NEAR(*y, want, 0.6f) << mode << " " << i;
        }
    }
}

TEST_F(UiFigurePaint, FrozenReverbStandsStillInItsBlue) {
    engine::ModuleState reverb = test::module_of(14);
    reverb.values[5] = 1.0f;
    const Color blue = Color::hex(0x38BDF8);
    const DrawCapture a = draw(14, reverb, area, {0.3f, 0.1f, 0.5f, 0, 0, 0}, red, blue);
    const DrawCapture b = draw(14, reverb, area, {4.1f, 0.7f, 0.5f, 0, 0, 0}, red, blue);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(a.vertices[i].pos.x, b.vertices[i].pos.x);
        EXPECT_EQ(a.vertices[i].pos.y, b.vertices[i].pos.y);
    }
    // Nothing in the module's own colour: rings and glow are the frozen blue.
    EXPECT_FALSE(std::any_of(a.vertices.begin(), a.vertices.end(), [](const ImDrawVert& v) {
        const Color s = DrawCapture::straight_color(v);
        return s.a > 8 && s.r > s.b;
    }));
    // Running rings move with the cycle.
    reverb.values[5] = 0.0f;
    const DrawCapture c = draw(14, reverb, area, {0.3f, 0.1f, 0.5f, 0, 0, 0}, red, blue);
    const DrawCapture d = draw(14, reverb, area, {4.1f, 0.7f, 0.5f, 0, 0, 0}, red, blue);
    bool moved = c.vertices.size() != d.vertices.size();
    for (std::size_t i = 0; !moved && i < c.vertices.size(); ++i) moved = c.vertices[i].pos.x != d.vertices[i].pos.x;
    EXPECT_TRUE(moved);
}

TEST_F(UiFigurePaint, PatternDelayDrawsOnlyTapsWithinTheSpan) {
    engine::ModuleState pd = test::module_of(19);
    for (std::size_t i = 0; i < 8; ++i) {
        pd.values[14 + 3 * i] = 0.25f;
        pd.values[15 + 3 * i] = 0.0f;
        pd.values[16 + 3 * i] = 0.0f;
    }
    test::set(pd, 19, "source", 0.0f);
    pd.values[14] = 0.5f;        // A, the source
    pd.values[14 + 3] = 4.0f;    // B beyond the span, silent, not the source
    for (std::size_t i = 2; i < 8; ++i) pd.values[14 + 3 * i] = 1.0f;
    const DrawCapture c = draw(19, pd, area, {}, red, green);
    const float xe = area.max.x - 7.0f;
    for (const ImDrawVert& v : c.vertices) EXPECT_LE(v.pos.x, xe + 3.0f);
    // With B sounding the span grows to 4 and A moves to an eighth of the track.
    pd.values[15 + 3] = 0.5f;
    EXPECT_EQ(figure::pattern_time_span(pd, 0), 4.0f);
}

TEST_F(UiFigurePaint, HarmonicTremoloSecondChannelOnlyWithStereoPhase) {
    engine::ModuleState ht = test::module_of(20);
    const Color second = studio::gamma_multiply(red, 0.46f);
    test::set(ht, 20, "stereo_phase", 0.0f);
    EXPECT_TRUE(test::of_color(draw(20, ht), second).empty());
    test::set(ht, 20, "stereo_phase", 90.0f);
    EXPECT_FALSE(test::of_color(draw(20, ht), second).empty());
    // Too narrow (inset under 60) keeps one curve per band.
    EXPECT_TRUE(test::of_color(draw(20, ht, {{0, 0}, {67, 60}}), second).empty());
    EXPECT_FALSE(test::of_color(draw(20, ht, {{0, 0}, {68, 60}}), second).empty());
}

TEST_F(UiFigurePaint, LimiterCeilingLine) {
    engine::ModuleState lim = test::module_of(15);
    lim.values[0] = -6.0f;  // c = 0.5: the line at the middle
    const Color line = studio::linear_multiply(Color::hex(0xFB7185), 0.9f);
    const auto vs = test::of_color(draw(15, lim), line);
    ASSERT_FALSE(vs.empty());
    for (const ImDrawVert& v : vs) EXPECT_NEAR(v.pos.y, area.center().y, 2.0f);
}

// Figures read controls by key: the value as stored, held to the control's range, and its
// place along the range, linear even on a logarithmic control; a value that is not a
// number stays one instead of turning into a default.
TEST(UiKindControls, ReadsByKeyHeldAndAlongTheRange) {
    constexpr KindControl tight = kind_control(engine::ModuleKind::Boost, "tight");  // 30..320 Hz, log
    constexpr KindControl gain = kind_control(engine::ModuleKind::Boost, "gain");    // -12..18 dB
    static_assert(tight.range.log && tight.index == 1 && gain.index == 0);
    static_assert(choice_index(engine::ModuleKind::Delay, "mode", "Ping-Pong") == 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        KindControl control;
        float stored, held, along;
    };
    const Case cases[] = {
        {tight, 175.0f, 175.0f, 0.5f}, {tight, 10.0f, 30.0f, 0.0f}, {tight, 900.0f, 320.0f, 1.0f},
        {gain, -12.0f, -12.0f, 0.0f},  {gain, 3.0f, 3.0f, 0.5f},    {gain, 40.0f, 18.0f, 1.0f},
    };
    for (const Case& c : cases) {
        engine::ModuleState m = test::module_of(3);
        m.values[c.control.index] = c.stored;
        EXPECT_EQ(value_of(m, c.control), c.stored);
        EXPECT_EQ(held_of(m, c.control), c.held) << c.stored;
        EXPECT_FLOAT_EQ(along_of(m, c.control), c.along) << c.stored;
    }
    engine::ModuleState m = test::module_of(3);
    test::set(m, 3, "gain", nan);
    EXPECT_TRUE(std::isnan(held_of(m, gain)));
    EXPECT_TRUE(std::isnan(along_of(m, gain)));
    // The taps' rows follow the catalogue's keys.
    const auto& pd = engine::module_kind_info(engine::ModuleKind::PatternDelay);
    EXPECT_EQ(pattern_taps[0].time.index, *pd.find_param("a_time"));
    EXPECT_EQ(pattern_taps[7].pan.index, *pd.find_param("h_pan"));
}

// A kind's screen is drawn through its row's figure: a row without one would crash the screen.
TEST(UiModuleViewRows, EveryKindHasAScreenFigure) {
    for (std::size_t k = 0; k < engine::module_kind_count; ++k)
        EXPECT_NE(module_view(static_cast<engine::ModuleKind>(k)).figure, nullptr) << k;
}

}  // namespace
}  // namespace tv::ui
