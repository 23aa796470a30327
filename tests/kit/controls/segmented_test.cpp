/*
 * Drives a segmented control of three segments, the middle one disabled, with keys and clicks, and
 * checks choice, focus, response and size. SegFrame keeps one control and its chosen index across
 * frames; each draw feeds a list of input events to one frame and stores the response. Since that
 * response describes only the latest frame, the tests send press and release in separate draws and
 * look at it right after the one that matters. Keys act only on a focused segment, so the key
 * tests call focus first.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/controls/segmented.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tv::kit {
namespace {

using test::ControlFrame;

const std::array<SegmentItem, 3> items{{{"Light", no_icon, true}, {"Dark", no_icon, false}, {"System", no_icon, true}}};

struct SegFrame : ControlFrame {
    SegmentedControl control{std::nullopt, root_id("theme-appearance").value(), true, ControlSize::Default};
    std::uint64_t chosen = 0;
    Response last;
    // Read after the control has run, so it tells whether the Left press is still there for others
    // or was consumed.
    bool left_left = false;

    void draw(std::vector<InputEvent> events = {}) {
        run(std::move(events), [&](Ui& ui) {
            last = control.show(ui, items, chosen);
            left_left = ui.context().key_pressed(Key::ArrowLeft);
        });
    }
    // Asks for focus in one frame and draws a second, so the request has taken effect before a
    // test sends keys.
    void focus(std::uint64_t index) {
        run({}, [&](Ui& ui) {
            ui.context().request_focus(control.segment_id(ui, index));
            last = control.show(ui, items, chosen);
        });
        draw();
    }
    // Builds a Ui outside a frame only to derive the segment's id; nothing is drawn.
    bool focused(std::uint64_t index) {
        Ui ui(kit.context());
        return kit.context().has_focus(control.segment_id(ui, index));
    }
};

TEST(KitSegmented, KeysSkipTheDisabledSegmentAndWrap) {
    struct Case {
        const char* name;
        std::uint64_t from;
        Key key;
        std::uint64_t to;
    } cases[] = {{"Right skips the disabled middle", 0, Key::ArrowRight, 2},
                 {"Left wraps", 0, Key::ArrowLeft, 2},
                 {"Right wraps", 2, Key::ArrowRight, 0},
                 {"Home", 2, Key::Home, 0},
                 {"End", 0, Key::End, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegFrame f;
        // The choice and the focus start on the same segment, as they do after a real choice.
        f.chosen = c.from;
        f.draw();
        f.focus(c.from);
        ASSERT_TRUE(f.focused(c.from));
        f.draw({test::press(c.key)});
        EXPECT_EQ(f.chosen, c.to);
        EXPECT_TRUE(f.last.changed);
        // The response must report the change once, in the frame of the key press, and not again
        // in these later frames.
        f.draw({test::release(c.key)});
        f.draw();
        EXPECT_TRUE(f.focused(c.to)) << "focus follows the choice";
        EXPECT_FALSE(f.last.changed);
    }
}

TEST(KitSegmented, RightBeatsLeftAndUnfocusedControlIgnoresKeys) {
    SegFrame f;
    f.draw();
    f.draw({test::press(Key::ArrowRight)});
    EXPECT_EQ(f.chosen, 0u) << "no segment has focus";
    f.draw({test::release(Key::ArrowRight)});
    f.focus(0);
    // Right alone goes from 0 past the disabled middle to 2. If Left were applied as well, it
    // would lead back to 0, so the result 2 shows that one key was used.
    f.draw({test::press(Key::ArrowRight), test::press(Key::ArrowLeft)});
    EXPECT_EQ(f.chosen, 2u);
    EXPECT_TRUE(f.left_left) << "Left stays in the input";

    // A disabled segment that holds focus ignores the arrows.
    SegFrame d;
    d.chosen = 1;
    d.draw();
    d.focus(1);
    // Whether a disabled segment can take focus is left open; the arrow rule is checked only if it
    // did.
    if (d.focused(1)) {
        d.draw({test::press(Key::ArrowRight)});
        EXPECT_EQ(d.chosen, 1u);
    }
}

TEST(KitSegmented, ClickingTheChosenSegmentIsNoChange) {
    SegFrame f;
    f.draw();
    // Copied, because each later draw overwrites the item rectangle.
    const Rect whole = f.item;
    const Vec2 first{whole.min.x + 10.0f, whole.center().y};
    const Vec2 third{whole.max.x - 10.0f, whole.center().y};
    f.draw({PointerMoved{first}});
    f.draw({test::click_at(first, true)});
    f.draw({test::click_at(first, false)});
    // A click completes on release, so clicked is set even though the choice stays the same;
    // changed is what callers can use to react to a new choice.
    EXPECT_TRUE(f.last.clicked);
    EXPECT_FALSE(f.last.changed);
    f.draw({PointerMoved{third}});
    f.draw({test::click_at(third, true)});
    f.draw({test::click_at(third, false)});
    EXPECT_EQ(f.chosen, 2u);
    EXPECT_TRUE(f.last.changed);
    // The disabled middle never takes a click.
    const Vec2 middle = whole.center();
    f.draw({PointerMoved{middle}});
    f.draw({test::click_at(middle, true)});
    f.draw({test::click_at(middle, false)});
    EXPECT_EQ(f.chosen, 2u);
}

TEST(KitSegmented, SizesFollowDensityAndWidthIsCut) {
    for (const bool comfortable : {false, true}) {
        SegFrame f;
        f.theme.comfortable = comfortable;
        f.draw();
        EXPECT_EQ(f.item.height(), comfortable ? 28.0f : 24.0f);
        EXPECT_EQ(segmented_metrics(ControlSize::Default, comfortable).text_size, comfortable ? 12.5f : 12.0f);
    }
    SegFrame f;
    f.control.width = 5000.0f;
    f.draw();
    EXPECT_LE(f.item.width(), 800.0f) << "cut to the available width";
    // With no segments there is no choice to make, yet the control still takes up a strip 4 wide.
    const std::array<SegmentItem, 0> none{};
    std::uint64_t chosen = 0;
    f.run({}, [&](Ui& ui) { SegmentedControl{}.show(ui, none, chosen); });
    EXPECT_EQ(f.item.width(), 4.0f);
}

}  // namespace
}  // namespace tv::kit
