/*
 * Checks the draggable number field in two layers: first the pure range arithmetic and value
 * texts, then the drawn widget driven by synthetic input. The widget tests share a small harness
 * that owns the value, the spec pointing at it and the last response. Each draw runs one headless
 * frame and refreshes the response, whose rectangle then gives the pointer positions for the next
 * frame. A frame must therefore have been drawn with the current width before a position is worked
 * out.
 */
#include "../../kit/kit_fixture.hpp"
#include "kit/ui.hpp"
#include "ui/rack/drag_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tv::ui {
namespace {

using kit::Vec2;
using kit::test::click_at;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(RackDragNumber, RangeOperations) {
    const DragRange r = drag_range(40.0f, 260.0f);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(clamp_to_range(r, inf), 260.0);
    EXPECT_EQ(clamp_to_range(r, -inf), 40.0);
    EXPECT_EQ(clamp_to_range(r, nan), 40.0) << "NaN counts as 0, clamped";
    EXPECT_EQ(clamp_to_range(drag_range(-24.0f, 12.0f), nan), 0.0);
    // The offset from the minimum over the span: (120 - 40) / (260 - 40).
    EXPECT_FLOAT_EQ(drag_value_fraction(r, 120.0f), 80.0f / 220.0f);
    EXPECT_EQ(drag_value_fraction(drag_range(5.0f, 5.0f), 5.0f), 0.0f);
    EXPECT_EQ(drag_value_from_fraction(r, -0.5), (std::pair{true, 40.0f}));
    EXPECT_EQ(drag_value_from_fraction(r, 2.0), (std::pair{true, 260.0f}));
    // A NaN fraction is refused, whereas a NaN value above is read as 0.
    EXPECT_FALSE(drag_value_from_fraction(r, std::nan("")).first);
    EXPECT_FALSE(drag_value_apply_delta(r, 100.0f, 0.0).first);
    EXPECT_FALSE(drag_value_apply_delta(drag_range(5.0f, 5.0f), 5.0f, 0.1).first);
    // 250 plus half the span of 220 would be 360, so the result stops at the maximum.
    EXPECT_EQ(drag_value_apply_delta(r, 250.0f, 0.5), (std::pair{true, 260.0f}));
    EXPECT_EQ(drag_value_apply_delta(r, nan, 0.1), (std::pair{true, 22.0f + 40.0f})) << "from 0 clamped to 40";
    EXPECT_FALSE(drag_range(1.0f, 0.0f).valid);
    EXPECT_FALSE(drag_range(0.0f, inf).valid);
    EXPECT_TRUE(drag_range(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()).valid)
        << "the span is computed in double";
    // Signed fill from 0 dB: two thirds along a -24..12 track.
    EXPECT_FLOAT_EQ(drag_number_zero_fraction(drag_range(-24.0f, 12.0f)), 2.0f / 3.0f);
    // 0 lies outside 40 to 260, and the fill then starts from the middle of the track.
    EXPECT_EQ(drag_number_zero_fraction(drag_range(40.0f, 260.0f)), 0.5f);
}

TEST(RackDragNumber, ValueTexts) {
    DragNumberSpec s;
    s.signed_value = true;
    s.unit = "dB";
    EXPECT_EQ(drag_number_text(s, 0.3f), "+0.3 dB");
    // What rounds to zero loses its plus sign.
    EXPECT_EQ(drag_number_text(s, 0.0004f), "0.0 dB");
    // A formatter supplies the whole text, so the sign and the unit set above no longer appear.
    s.formatter = [](double v) { return std::to_string(static_cast<int>(v)) + " BPM"; };
    EXPECT_EQ(drag_number_text(s, 120.0f), "120 BPM");
}

// A tempo-like field 400 points wide at the root's cursor.
struct Field {
    kit::test::HeadlessKit kit;
    float value = 120.0f;
    DragNumberSpec spec;
    DragNumberResponse r;
    Field() {
        // The spec points into this object, so a copied Field would still edit the original's
        // value.
        spec.value = &value;
        spec.reference = 120.0f;
        spec.min = 40.0f;
        spec.max = 260.0f;
        spec.width = 400.0f;
        spec.label = "Tempo";
        spec.id_source = kit::root_id("tempo");
        // Fills r, without which t0, tw and at have no rectangle to work from.
        draw();
    }
    void draw(std::vector<kit::InputEvent> ev = {}) {
        kit.frame(std::move(ev), [&](kit::Context& ctx) {
            kit::Ui root(ctx);
            r = draw_drag_number(root, spec);
        });
        kit.time += 0.05;
    }
    // The track is inset 6 points at each end, so a 400-point field has a 388-point track.
    float t0() const { return r.rect.min.x + 6.0f; }
    float tw() const { return r.rect.max.x - 6.0f - t0(); }
    Vec2 at(float fraction) const { return {t0() + fraction * tw(), r.rect.max.y - 10.5f}; }
    // A single click, well apart in time from the one before.
    void click(Vec2 p, kit::Modifiers mods = {}) {
        // Without this pause two calls in a row could count as a double click, as frames are only
        // 0.05 apart.
        kit.time += 0.5;
        draw({kit::PointerMoved{p}});
        draw({kit::PointerButtonEvent{p, kit::PointerButton::Primary, true, mods}});
        draw({kit::PointerButtonEvent{p, kit::PointerButton::Primary, false, mods}});
    }
};

TEST(RackDragNumber, ClicksDragsAndDoubleClick) {
    Field f;
    EXPECT_EQ(f.r.rect.width(), 400.0f);
    f.click(f.at(0.0f));
    EXPECT_EQ(f.value, 40.0f);
    f.click(f.at(1.0f));
    EXPECT_EQ(f.value, 260.0f);
    // One point inside the field's edge is 5 points past the track's end.
    f.click({f.r.rect.max.x - 1.0f, f.at(0).y});
    EXPECT_EQ(f.value, 260.0f) << "beyond the track clamps";
    // Double click: the first click puts the value under the pointer, the second the reference.
    f.click(f.at(0.25f));
    // Sent through draw rather than click, so the second press follows closely enough to make a
    // double click.
    f.draw({kit::test::click_at(f.at(0.25f), true)});
    f.draw({kit::test::click_at(f.at(0.25f), false)});
    EXPECT_EQ(f.value, 120.0f);
    // Without a reference a double click stays at the pointer.
    f.spec.reference.reset();
    f.click(f.at(0.5f));
    f.draw({kit::test::click_at(f.at(0.5f), true)});
    f.draw({kit::test::click_at(f.at(0.5f), false)});
    EXPECT_NEAR(f.value, 150.0f, 0.5f);
}

TEST(RackDragNumber, ShiftDragAndKeys) {
    Field f;
    kit::Modifiers shift;
    shift.shift = true;
    const Vec2 start = f.at(0.5f);
    f.value = 100.0f;
    f.draw({kit::PointerMoved{start}});
    f.draw({kit::PointerButtonEvent{start, kit::PointerButton::Primary, true, shift}});
    // Read after the press, so that anything the press itself changed stays out of the difference.
    const float before = f.value;
    f.draw({kit::PointerMoved{{start.x + f.tw(), start.y}}});
    EXPECT_NEAR(f.value - before, 0.15f * 220.0f, 0.05f) << "one track width is 15 %";
    f.draw({kit::PointerButtonEvent{{start.x + f.tw(), start.y}, kit::PointerButton::Primary, false, shift}});
    // Focused now: keys step by fractions of the range.
    f.value = 100.0f;
    // One step is 1 % of the span, 2.2 of 220; with Shift it is a fifth of that, 0.44.
    f.draw({kit::test::press(kit::Key::ArrowRight)});
    EXPECT_NEAR(f.value, 102.2f, 1e-3f);
    f.draw({kit::test::press(kit::Key::ArrowRight, shift)});
    EXPECT_NEAR(f.value, 102.64f, 1e-3f);
    f.draw({kit::test::press(kit::Key::End)});
    EXPECT_EQ(f.value, 260.0f);
    f.draw({kit::test::press(kit::Key::Home)});
    EXPECT_EQ(f.value, 40.0f);
}

TEST(RackDragNumber, SignedZeroNanAndInvalidRanges) {
    Field f;
    f.spec.min = -24.0f;
    f.spec.max = 12.0f;
    f.spec.reference = 0.0f;
    f.spec.signed_value = true;
    f.value = 0.0f;
    f.draw();
    // Values compare bit for bit: in a -0..12 field Home writes -0 over +0, then nothing.
    f.spec.min = -0.0f;
    // Gives the field the focus that the Home key needs; the value it sets is overwritten next.
    f.click(f.at(0.5f));
    f.value = 0.0f;
    f.draw({kit::test::press(kit::Key::Home)});
    EXPECT_TRUE(f.r.response.changed);
    EXPECT_TRUE(std::signbit(f.value));
    f.draw({kit::test::press(kit::Key::Home)});
    EXPECT_FALSE(f.r.response.changed);
    f.spec.min = -24.0f;
    // NaN is shown clamped but left alone until the player changes it.
    f.value = nan;
    // Repeated frames without input must not write the clamped value back.
    for (int i = 0; i < 3; ++i) f.draw();
    EXPECT_TRUE(std::isnan(f.value));
    // An invalid range is drawn but takes no edits.
    f.spec.min = 5.0f;
    f.spec.max = 1.0f;
    f.value = 3.0f;
    f.click(f.at(0.1f));
    EXPECT_EQ(f.value, 3.0f);
    // A narrow field is widened to 96.
    f.spec.width = 40.0f;
    f.draw();
    EXPECT_EQ(f.r.rect.width(), 96.0f);
}

}  // namespace
}  // namespace tv::ui
