/*
 * Checks the effect screens from their input values up to the finished card control. Pure
 * functions come first: accents, heights and the step from meter activity to screen inputs.
 * UiEffectScreenFrame then paints a frame straight into a DrawCapture and compares vertices and
 * colours, using kind 21, which has no figure, to tell the frame from the figure. UiCardScreen
 * runs the whole control inside an ImGui child window to check its size, redraw requests, tooltip
 * and accessibility node. Its frames share one context, so hover tests depend on the order of the
 * show() calls.
 */
#include "screen_fixture.hpp"

#include "app/state/session_model.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "studio/studio_color.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Rect;
using test::DrawCapture;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr Color accent = Color::hex(0xE0457B);

TEST(UiEffectScreen, AccentOfEveryKind) {
    // Indexed by kind number, so the order of the entries matters: kind 1 is 0xFDE047. Table and
    // loop both fix the count at 21 and have to grow together when a kind is added.
    const std::array<std::uint32_t, 21> table{0x7DD3FC, 0xFDE047, 0xC4B5FD, 0xFDE047, 0xFDBA74, 0xFBBF24, 0xF0ABFC,
                                              0x38BDF8, 0xFDE047, 0xA5F3FC, 0x34D399, 0xF472B6, 0xFDBA74, 0x818CF8,
                                              0x38BDF8, 0xFB7185, 0x60A5FA, 0xC4B5FD, 0x6EBEFC, 0x5EEAD4, 0x78C7F0};
    for (std::uint8_t k = 0; k < 21; ++k) EXPECT_EQ(screen_accent(engine::ModuleKind{k}), Color::hex(table[k])) << int(k);
}

TEST(UiEffectScreen, HeightsAndInputsFromActivity) {
    // Low heights are raised to 60. A height that is not finite is replaced by 84 rather than held
    // to a limit, which is why minus infinity does not give 60.
    EXPECT_EQ(card_screen_height(40.0f), 60.0f);
    EXPECT_EQ(card_screen_height(82.0f), 82.0f);
    EXPECT_EQ(card_screen_height(inf), 84.0f);
    EXPECT_EQ(card_screen_height(-inf), 84.0f);
    EXPECT_EQ(card_screen_height(nan), 84.0f);

    // An activity with the screen inputs expected from it. The level is (input_db + 56) / 48 held
    // to 0..1: -8 gives 1, -32 gives 0.5, and -80 would be -0.5 and gives 0. Reduction is 0.5 at 8
    // dB and is held to 0 at -3 and to 1 at 40. Gating and glow are held to 0..1 as well.
    struct Case {
        ModuleActivity activity;
        float level, reduction, gating, glow;
    };
    const Case cases[] = {
        {{-8.0f, 0, 0, 8.0f, 0.4f, 0.7f, 0}, 1.0f, 0.5f, 0.4f, 0.7f},
        {{-32.0f, 0, 0, -3.0f, 1.5f, -1.0f, 1}, 0.5f, 0.0f, 1.0f, 0.0f},
        {{-80.0f, 0, 0, 40.0f, 0, 0, 0}, 0.0f, 1.0f, 0.0f, 0.0f},
        // Values that are not finite count as 0: level (0 + 56) / 48 tops at 1.
        {{nan, nan, nan, nan, nan, nan, nan}, 1.0f, 0.0f, 0.0f, 0.0f},
        {{-inf, 0, 0, inf, inf, -inf, 0}, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ScreenInputs in = card_screen_inputs(c.activity, true, 0.25f);
        // The last argument is the place in the cycle as a fraction of a turn: 0.25 * 2 pi = 0.5
        // pi.
        EXPECT_FLOAT_EQ(in.phase, 0.5f * std::numbers::pi_v<float>);
        EXPECT_FLOAT_EQ(in.level, c.level) << c.activity.input_db;
        EXPECT_FLOAT_EQ(in.reduction, c.reduction) << c.activity.reduction_db;
        EXPECT_FLOAT_EQ(in.gating, c.gating);
        EXPECT_FLOAT_EQ(in.glow, c.glow);
    }
    // Without animation the activity is ignored: level, reduction and gating are 0 although the
    // meters passed in are live, and phase and glow take the fixed values 0.85 and 0.25.
    const ScreenInputs still = card_screen_inputs({-8.0f, 0, 0, 8.0f, 1, 1, 0}, false, 0.0f);
    EXPECT_EQ(still.phase, 0.85f);
    EXPECT_EQ(still.level + still.reduction + still.gating, 0.0f);
    EXPECT_EQ(still.glow, 0.25f);
    EXPECT_EQ(screen_frame_glow(still), 0.125f);
    // Inputs that are not a number still give a finite frame glow, so they cannot spread into the
    // painted colours.
    EXPECT_EQ(screen_frame_glow({0, 0, nan, 0, 0, nan}), 0.25f);
    EXPECT_EQ(screen_frame_glow({0, 0, 0.3f, 0, 0, 0.9f}), 0.45f);

    // The flag at the end turns into 1.0; the six numbers before it pass through unchanged.
    app::MeterValues meters{-12.0f, -6.0f, -1.0f, 4.5f, 0.25f, 0.5f, true};
    EXPECT_EQ(module_activity(meters), (ModuleActivity{-12.0f, -6.0f, -1.0f, 4.5f, 0.25f, 0.5f, 1.0f}));
}

// Paints the screen frame with its figure straight through a painter, without layout or input, so
// that the captured vertices can be compared exactly.
class UiEffectScreenFrame : public ::testing::Test, protected test::ScreenPainting {
protected:
    DrawCapture frame(std::uint8_t kind, const engine::ModuleState& m, Rect r, const ScreenStyle& st, bool dark = true) {
        return paint([&](const kit::Painter& p) { paint_screen_frame(p, r, st, dark, engine::ModuleKind{kind}, m, 48000, {}); }, dark);
    }
    // The second colour is repeated as a literal where the lit figure is painted alone, so the two
    // have to change together.
    static ScreenStyle style(bool lit) {
        ScreenStyle st;
        st.accent = accent;
        st.secondary = Color::hex(0x34D399);
        st.lit = lit;
        st.glow = 0.5f;
        return st;
    }
};

// The figure alone over the frame's inner area, in the given colours.
DrawCapture figure_alone(test::ScreenPainting& sp, std::uint8_t kind, const engine::ModuleState& m, Rect inner,
                         Color primary, Color secondary, bool dark) {
    // Uses the same sample rate and the same empty last argument as frame(), so that these
    // vertices can be matched one to one with the figure's part of a whole screen.
    return sp.paint([&](const kit::Painter& p) {
        p.push_clip(inner);
        effect_screen_canvas(engine::ModuleKind{kind}, {p, inner, primary, secondary, m.enabled}, m, 48000, {});
        p.pop_clip();
    }, dark);
}

// True when all of `b` appears in `a` from index `from` on; vertices of `a` outside that run are
// not looked at. Positions and colours must be exactly equal, while texture coordinates are not
// compared.
bool same_vertices(const std::vector<ImDrawVert>& a, std::size_t from, const std::vector<ImDrawVert>& b) {
    if (a.size() < from + b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const ImDrawVert& x = a[from + i];
        if (x.pos.x != b[i].pos.x || x.pos.y != b[i].pos.y || x.col != b[i].col) return false;
    }
    return true;
}

TEST_F(UiEffectScreenFrame, DisabledScreenIsGreyWithoutGlows) {
    const Rect r{{20, 20}, {204, 104}};
    // The frame leaves 7 points at each side and 5 above and below: 20 + 7 = 27 and 204 - 7 = 197
    // across, 20 + 5 = 25 and 104 - 5 = 99 down.
    const Rect inner{{27, 25}, {197, 99}};
    for (const bool dark : {true, false}) {
        const engine::ModuleState off_module = test::module_of(1, false);
        const DrawCapture off = frame(1, off_module, r, style(false), dark);
        // No trace of the accent: another accent paints the very same vertices.
        ScreenStyle other = style(false);
        other.accent = Color::hex(0x22AAEE);
        other.secondary = Color::hex(0xEEAA22);
        const DrawCapture off_other = frame(1, off_module, r, other, dark);
        ASSERT_TRUE(same_vertices(off.vertices, 0, off_other.vertices));
        // The figure comes last, in the greys.
        const DrawCapture grey = figure_alone(*this, 1, off_module, inner, Color::hex(0x6C7280), Color::hex(0x5A606E), dark);
        ASSERT_FALSE(grey.empty());
        // The difference in size is the number of vertices painted before the figure, so the
        // comparison covers exactly the tail of the capture.
        EXPECT_TRUE(same_vertices(off.vertices, off.vertices.size() - grey.vertices.size(), grey.vertices));
        EXPECT_FALSE(test::of_color(off, Color::hex(dark ? 0x262934 : 0x383C48)).empty());
        EXPECT_FALSE(test::of_color(off, Color::hex(dark ? 0x090A0E : 0x101219)).empty());
        // Grid lines are white at alpha 5 on a disabled screen and at alpha 9 on a lit one, so
        // each state is told by the shade it has and by the one it lacks.
        EXPECT_FALSE(test::of_color(off, studio::white_alpha(5)).empty());
        EXPECT_TRUE(test::of_color(off, studio::white_alpha(9)).empty());

        const DrawCapture on = frame(1, test::module_of(1, true), r, style(true), dark);
        const DrawCapture lit = figure_alone(*this, 1, test::module_of(1, true), inner, accent, Color::hex(0x34D399), dark);
        EXPECT_TRUE(same_vertices(on.vertices, on.vertices.size() - lit.vertices.size(), lit.vertices));
        EXPECT_FALSE(test::of_color(on, studio::linear_multiply(accent, dark ? 0.44f : 0.5f)).empty());
        EXPECT_FALSE(test::of_color(on, studio::white_alpha(9)).empty());
        // The two glows add vertices only when lit.
        EXPECT_GT(on.vertices.size() - lit.vertices.size(), off.vertices.size() - grey.vertices.size());
    }
}

TEST_F(UiEffectScreenFrame, GridLinesAndTinyInnerArea) {
    ScreenStyle st = style(true);
    const Rect r{{0, 0}, {120, 60}};  // inner 106 x 50
    // Returns the distinct heights and x positions of the vertices in the grid's colour. Rounding
    // to quarter points merges coordinates that differ only by a tiny amount.
    const auto grid_lines = [&](std::uint8_t rows, std::uint8_t cols) {
        st.grid_rows = rows;
        st.grid_columns = cols;
        const DrawCapture c = frame(21, test::module_of(0), r, st);  // 21: no figure
        std::set<float> ys;
        std::set<float> xs;
        for (const ImDrawVert& v : test::of_color(c, studio::white_alpha(9))) {
            ys.insert(std::round(v.pos.y * 4.0f) / 4.0f);
            xs.insert(std::round(v.pos.x * 4.0f) / 4.0f);
        }
        return std::pair{ys, xs};
    };
    const auto [ys, xs] = grid_lines(4, 6);
    // Rows across the inner area 5..55 at 17.5, 30 and 42.5, columns across 7..113.
    for (const float y : {17.5f, 30.0f, 42.5f})
        EXPECT_TRUE(std::any_of(ys.begin(), ys.end(), [&](float v) { return std::abs(v - y) <= 2.0f; })) << y;
    EXPECT_TRUE(std::all_of(ys.begin(), ys.end(), [](float v) { return v >= 4.0f && v <= 56.0f; }));
    EXPECT_TRUE(xs.count(7.0f) || xs.count(6.75f) || xs.count(6.5f));
    // A count of 1 on either axis removes the whole grid: with one column, even the lines between
    // the four rows are gone.
    EXPECT_TRUE(grid_lines(1, 6).first.empty());
    EXPECT_TRUE(grid_lines(4, 1).first.empty());

    // An inner area 2 points wide paints only the frame: the same as a kind without a figure.
    const Rect thin{{0, 0}, {16, 60}};
    const DrawCapture gate = frame(0, test::module_of(0), thin, st);
    const DrawCapture none = frame(21, test::module_of(0), thin, st);
    EXPECT_EQ(gate.vertices.size(), none.vertices.size());
    // One point more leaves 17 - 14 = 3 points inside, which is enough for the figure to be
    // painted.
    const Rect wider{{0, 0}, {17, 60}};
    EXPECT_GT(frame(0, test::module_of(0), wider, st).vertices.size(), frame(21, test::module_of(0), wider, st).vertices.size());
}

TEST_F(UiEffectScreenFrame, StudioPhaserWithABadCentreShowsFrameAndGridOnly) {
    engine::ModuleState phaser = test::module_of(11);
    // Value 1 selects the Studio engine, whose figure depends on the centre control.
    test::set(phaser, 11, "engine", 1.0f);
    const Rect r{{0, 0}, {184, 84}};
    const DrawCapture good = frame(11, phaser, r, style(true));
    test::set(phaser, 11, "center", nan);
    // With a centre that is not a number the figure is left out altogether, so the vertex count
    // equals that of kind 21. The good capture shows that this figure does paint otherwise.
    const DrawCapture bad = frame(11, phaser, r, style(true));
    const DrawCapture none = frame(21, phaser, r, style(true));
    EXPECT_EQ(bad.vertices.size(), none.vertices.size());
    EXPECT_GT(good.vertices.size(), none.vertices.size());
}

// The card screen in a frame: allocation, animation, tooltip and description.
class UiCardScreen : public ::testing::Test {
protected:
    struct Shown {
        Rect rect;
        kit::FrameOutput out;
        kit::Response response;
    };
    // Draws the control once in a child window `column` points wide, which sets the width it has
    // to work with. The meters are the same on each call, and the clock moves on by 0.05
    // afterwards, so successive calls act as successive frames.
    Shown show(std::uint8_t kind, const engine::ModuleState& m, bool animate, float height, bool reduce, float column,
               std::vector<kit::InputEvent> events = {}) {
        Shown s;
        s.out = frame_.run(std::move(events), [&](kit::Ui& ui) {
            ImGui::BeginChild("column", {column, 300.0f});
            s.response = draw_effect_screen(ui, engine::ModuleKind{kind}, m, accent, {-20.0f, -20, -20, 6.0f, 0.5f, 0.5f, 0}, animate, height,
                                            reduce, 48000);
            // Has to be read before EndChild, which makes the child window itself ImGui's last
            // item.
            s.rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                      {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
            ImGui::EndChild();
        });
        frame_.kit.time += 0.05;
        return s;
    }
    kit::test::ControlFrame frame_;
};

TEST_F(UiCardScreen, SizeFollowsTheColumnAndTheHeight) {
    const engine::ModuleState gate = test::module_of(0);
    const Shown narrow = show(0, gate, true, 40.0f, false, 90.0f);
    // The width does not fall below 120, even in a column of 90, and the height of 40 is raised to
    // 60.
    EXPECT_FLOAT_EQ(narrow.rect.width(), 120.0f);
    EXPECT_FLOAT_EQ(narrow.rect.height(), 60.0f);
    const Shown wide = show(0, gate, true, inf, false, 300.0f);
    EXPECT_GT(wide.rect.width(), 200.0f);
    EXPECT_FLOAT_EQ(wide.rect.height(), 84.0f);
}

TEST_F(UiCardScreen, AnimatesOnlyEnabledAnimatedKindsWithMotion) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        // `frames` tells whether the control is expected to ask for another redraw. That takes an
        // enabled module, animation switched on, no reduced motion and a kind that moves: kind 20
        // asks for none even with everything else in its favour.
        bool enabled, animate, reduce, frames;
    };
    const Case cases[] = {
        {"enabled gate", 0, true, true, false, true},
        {"disabled gate", 0, false, true, false, false},
        {"not animated", 0, true, false, false, false},
        {"reduced motion", 0, true, true, true, false},
        {"harmonic tremolo", 20, true, true, false, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new ControlFrame, so that no redraw request or widget state is carried
        // over from the case before.
        kit::test::ControlFrame fresh;
        frame_.kit.time = 1.0;
        std::swap(frame_, fresh);
        const Shown s = show(c.kind, test::module_of(c.kind, c.enabled), c.animate, 82.0f, c.reduce, 300.0f);
        EXPECT_EQ(s.out.redraw_after.has_value(), c.frames) << c.name;
    }
}

TEST_F(UiCardScreen, ReducedMotionKeepsTheLevelsLive) {
    // The compressor's reduction bar is a rectangle in the accent: 6 dB of reduction shows
    // it under reduced motion (the cycle held at 0), a screen that does not animate has none.
    const auto bar = [&](bool animate, bool reduce) {
        frame_.run({}, [&](kit::Ui& ui) {
            draw_effect_screen(ui, engine::ModuleKind::Comp, test::module_of(1), accent, {-20.0f, 0, 0, 6.0f, 0, 0, 0}, animate, 82.0f, reduce,
                               48000);
        });
        return test::of_color(frame_.drawn, accent).size();
    };
    EXPECT_GT(bar(true, true), 0u);
    // A screen that does not animate gets a reduction of 0 whatever the meters say, so the bar has
    // no length.
    EXPECT_EQ(bar(false, false), 0u);
}

TEST_F(UiCardScreen, HelpTextAsTooltipAndDescription) {
    frame_.kit.context().set_accessibility(true);
    engine::ModuleState phaser = test::module_of(11);
    test::set(phaser, 11, "engine", 0.0f);
    // The first call only finds out where the screen lies; the pointer is then moved to its
    // centre. The position is sent in two frames, so the checks read a frame in which the pointer
    // was already in place.
    Shown s = show(11, phaser, true, 82.0f, false, 300.0f);
    const kit::Vec2 at = s.rect.center();
    s = show(11, phaser, true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    s = show(11, phaser, true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    EXPECT_TRUE(s.response.hovered);
    EXPECT_EQ(s.out.tooltip, "");  // Classic
    // Without a help text the control may have no accessibility node or one without a label;
    // either passes.
    EXPECT_FALSE(s.out.access_nodes.contains(s.response.id) && s.out.access_nodes.at(s.response.id).label);

    test::set(phaser, 11, "engine", 1.0f);  // Studio
    s = show(11, phaser, true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    s = show(11, phaser, true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    EXPECT_EQ(s.out.tooltip, "Sweep center range for left and right");
    ASSERT_TRUE(s.out.access_nodes.contains(s.response.id));
    const kit::AccessNode& node = s.out.access_nodes.at(s.response.id);
    EXPECT_EQ(node.role, kit::WidgetKind::Other);
    EXPECT_EQ(node.label, "Sweep center range for left and right");
    EXPECT_TRUE(node.enabled);

    // In German the catalog's phrase, on a disabled module.
    kit::write_active_language(frame_.kit.context(), kit::Language::German);
    const std::string german(kit::studio_text(frame_.kit.context(), "Tap timing and stereo placement"));
    // Makes sure that the catalog really holds a translation; otherwise the checks below would
    // also pass with the English phrase.
    EXPECT_NE(german, "Tap timing and stereo placement");
    s = show(19, test::module_of(19, false), true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    s = show(19, test::module_of(19, false), true, 82.0f, false, 300.0f, {kit::PointerMoved{at}});
    EXPECT_EQ(s.out.tooltip, german);
    ASSERT_TRUE(s.out.access_nodes.contains(s.response.id));
    EXPECT_EQ(s.out.access_nodes.at(s.response.id).label, german);
    // A disabled module keeps its tooltip and label, and only the node's enabled flag tells the
    // difference.
    EXPECT_FALSE(s.out.access_nodes.at(s.response.id).enabled);

    // Kind 11 is in neither list because its text depends on the engine control, as shown above.
    for (std::uint8_t k : {0, 1, 7, 13, 14}) EXPECT_FALSE(screen_help_text(engine::ModuleKind{k}, test::module_of(k))) << int(k);
    for (std::uint8_t k : {16, 17, 18, 19, 20}) EXPECT_TRUE(screen_help_text(engine::ModuleKind{k}, test::module_of(k))) << int(k);
}

TEST_F(UiEffectScreenFrame, ThumbnailIsStillAndFinite) {
    const Rect r{{10, 10}, {74, 42}};
    // The clock is set to two times far apart, so a figure that followed it would come out
    // differently.
    const auto thumb = [&](float at_time) {
        frame_.kit.time = at_time;
        return paint([&](const kit::Painter& p) { paint_screen_thumbnail(p, r, engine::ModuleKind::Delay, test::module_of(13), accent, true, 48000); });
    };
    const DrawCapture a = thumb(1.0);
    const DrawCapture b = thumb(7.3);
    // Equal counts have to be established first, because the loop below indexes both captures by
    // the size of the first.
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) EXPECT_EQ(a.vertices[i].pos.x, b.vertices[i].pos.x);
    for (const ImDrawVert& v : a.vertices) {
        EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    }
}

}  // namespace
}  // namespace tv::ui
