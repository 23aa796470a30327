/*
 * Checks which inputs close a modal dialog and which of two modals receives them. ModalPair feeds
 * events through DialogKit, draws its modals and overwrites their ModalFrame results in each
 * frame, so a test has to read closed before it runs the next one. A modal that reports closed is
 * still drawn afterwards, as removing it is left to the caller. The tests settle the layout for a
 * few frames before they send input.
 */
#include "../dialog_fixture.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/layout/popup_presence.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tv::kit {
namespace {

using test::DialogKit;
using test::press;

ModalSpec spec_of(std::string_view name, float width) {
    ModalSpec s;
    s.id = root_id("modal-closing-test").with(name);
    s.title = "Title";
    s.close_label = "Close";
    s.width = width;
    s.icon = icons::tuning_fork;
    return s;
}

// Shows `under` and, when given, `over` drawn after it; records whether each closed.
struct ModalPair {
    DialogKit d;
    ModalSpec under = spec_of("under", 420.0f);
    std::optional<ModalSpec> over;
    bool popup = false;
    float body_height = 40.0f;
    ModalFrame under_shown;
    ModalFrame over_shown;

    FrameOutput frame(std::vector<InputEvent> events = {}) {
        return d.frame(std::move(events), [&](Context& ctx) {
            // The popup is noted anew by the body in each frame, so clearing the flag and settling
            // is enough to hand Escape back to the modal.
            under_shown = show_modal_dialog(under, ctx, [&](Ui&) {
                ImGui::Dummy({10, body_height});
                if (popup) note_popup_open(ctx);
            });
            if (over) over_shown = show_modal_dialog(*over, ctx, [](Ui&) { ImGui::Dummy({10, 40}); });
        });
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // A click on the scrim at the window's top-left corner, outside every panel.
    void click_scrim() {
        const Vec2 at{5, 5};
        frame({PointerMoved{at}, test::click_at(at, true)});
        frame({test::click_at(at, false)});
    }
};

TEST(KitModalClosing, AnOpenPopupKeepsEscapeAndScrimFromClosing) {
    ModalPair m;
    m.popup = true;
    m.settle();
    m.frame({press(Key::Escape)});
    EXPECT_FALSE(m.under_shown.closed);
    m.click_scrim();
    EXPECT_FALSE(m.under_shown.closed);

    m.popup = false;
    m.settle();
    m.frame({press(Key::Escape)});
    EXPECT_TRUE(m.under_shown.closed);
}

TEST(KitModalClosing, OnlyTheTopmostModalTakesEscapeAndScrimClicks) {
    ModalPair m;
    m.over = spec_of("over", 300.0f);
    m.settle();
    m.frame({press(Key::Escape)});
    EXPECT_FALSE(m.under_shown.closed);
    EXPECT_TRUE(m.over_shown.closed);

    bool under_closed = false;
    bool over_closed = false;
    const Vec2 at{5, 5};
    // Press and release go into separate frames, and closed is gathered over both because each
    // frame overwrites the result.
    for (const bool down : {true, false}) {
        m.frame({PointerMoved{at}, test::click_at(at, down)});
        under_closed = under_closed || m.under_shown.closed;
        over_closed = over_closed || m.over_shown.closed;
    }
    EXPECT_FALSE(under_closed);
    EXPECT_TRUE(over_closed);
}

TEST(KitModalClosing, TheCloseButtonClosesWhateverTheOtherFlags) {
    ModalPair m;
    m.under.close_on_escape = false;
    m.under.close_on_scrim = false;
    m.settle();
    m.frame({press(Key::Escape)});
    EXPECT_FALSE(m.under_shown.closed);
    m.click_scrim();
    EXPECT_FALSE(m.under_shown.closed);
    // Aims 31 left of the panel's right edge and 37 below its top: a right edge at 610 and a top
    // at 200 give (579, 237). The panel is that of the last frame, so the layout must have settled
    // before the click.
    const Vec2 close{m.under_shown.panel.max.x - 16.0f - 15.0f, m.under_shown.panel.min.y + 15.0f + 22.0f};
    m.frame({PointerMoved{close}, test::click_at(close, true)});
    m.frame({test::click_at(close, false)});
    EXPECT_TRUE(m.under_shown.closed);
}

TEST(KitModalClosing, ASizeChangeAsksForAFrameWithoutInputAndRecentres) {
    ModalPair m;
    m.settle();
    EXPECT_FALSE(m.frame().redraw_after) << "a settled modal asks for nothing";
    m.body_height = 140.0f;
    FrameOutput out = m.frame();
    // The field is an optional: 0.0 asks for a frame at once, and an empty one asks for nothing.
    // The loop below tests for presence, so 0.0 keeps it going, for at most four more frames.
    EXPECT_EQ(out.redraw_after, 0.0);
    for (int i = 0; i < 4 && out.redraw_after; ++i) out = m.frame();
    EXPECT_FALSE(out.redraw_after);
    const float centre_y = (m.under_shown.panel.min.y + m.under_shown.panel.max.y) / 2.0f;
    EXPECT_NEAR(centre_y, m.d.size.y / 2.0f, 1.0f);
    // Half a point or less is no change.
    m.body_height = 140.4f;
    // The body has grown by 0.4. Checking the second frame also catches a request that comes one
    // frame late.
    m.frame();
    out = m.frame();
    EXPECT_FALSE(out.redraw_after);
}

}  // namespace
}  // namespace tv::kit
