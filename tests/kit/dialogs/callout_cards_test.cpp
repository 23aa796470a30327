/*
 * Checks callouts, card headers, notice cards, section rows and the status bar, first through
 * their pure width functions and then by drawing them. notice() is the shared callout, which tests
 * copy and strip down as needed. Drawn results are judged by exact colours among the captured
 * vertices, by the last item's size, or by ids rebuilt the way the controls derive them. Most
 * controls are drawn through ControlFrame, while the status bar uses DialogKit, because it depends
 * on the window's size and maximised state.
 */
#include "../controls_fixture.hpp"
#include "../dialog_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/callout.hpp"
#include "kit/layout/cards.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::DialogKit;

// Has both an action and a dismiss button. The salt of 7 is part of the ids that the click test
// rebuilds, so the two must change together.
Callout notice() {
    Callout c;
    c.tone = Tone::Warning;
    c.title = "Update ready";
    c.message = "Restart to finish.";
    c.action_label = "Restart";
    c.dismissible = true;
    c.dismiss_label = "Dismiss";
    c.id_salt = 7;
    return c;
}

TEST(KitCallout, LayoutFollowsTheWidth) {
    const Callout c = notice();
    struct Case {
        float width;
        float tw;
        bool inline_action, row;
    } cases[] = {{400, 340, true, true}, {200, 140, false, true}, {100, 40, false, false}};
    // At 400 the text column is 400 - 20 - 10 - 30 = 340 and the action fits beside it. At 140 the
    // action leaves that line, and at 40 the row is given up too.
    for (const Case& k : cases) {
        const CalloutLayout l = callout_layout(k.width, c, 60.0f);
        // The label's width of 60 plus 22 gives 82.
        EXPECT_EQ(l.action_width, 82.0f);
        EXPECT_EQ(l.dismiss_width, 30.0f);
        EXPECT_EQ(l.width - 20 - 10 - l.dismiss_width, k.tw);
        EXPECT_EQ(l.action_inline, k.inline_action) << k.width;
        EXPECT_EQ(l.row, k.row) << k.width;
    }
    Callout plain = c;
    plain.action_label.reset();
    EXPECT_TRUE(callout_layout(150, plain, 0).action_inline) << "no action is inline by definition";
    EXPECT_EQ(callout_layout(150, plain, 0).action_width, 0.0f);
    plain.action_label = "Go";
    // 10 + 22 = 32 is below the least button width, so the result is 76.
    EXPECT_EQ(callout_layout(400, plain, 10).action_width, 76.0f);
}

TEST(KitCallout, ActionAndDismissReportTheirClicks) {
    // The action has to work at a wide, a middle and a narrow width, where the layout differs.
    for (const float width : {426.0f, 226.0f, 126.0f}) {
        ControlFrame f;
        f.theme.reduce_motion = true;
        const Callout c = notice();
        CalloutResult got;
        std::vector<Id> sensed;
        auto body = [&](Ui& ui) {
            ImGui::BeginChild("host", ImVec2(width, 300));
            // The body runs anew for each frame, so the list is emptied first. The global log is
            // on only around show(), which keeps other controls out and leaves no pointer to the
            // local list behind.
            sensed.clear();
            detail::allocation_log = &sensed;
            got = c.show(ui);
            detail::allocation_log = nullptr;
            ImGui::EndChild();
        };
        f.run({}, body);
        f.run({}, body);
        // The block's id comes from the root panel and the callout's salt, and the buttons' ids
        // from the block. A wrong chain makes the two searches below fail.
        const Id block = id_with_index(root_id("zelko-root-panel"), 7);
        const Id action = block.with("action");
        const Id dismiss = block.with("dismiss");
        EXPECT_NE(std::find(sensed.begin(), sensed.end(), action), sensed.end()) << width;
        EXPECT_NE(std::find(sensed.begin(), sensed.end(), dismiss), sensed.end()) << width;
        f.run({}, [&](Ui& ui) { ui.context().request_focus(action); body(ui); });
        f.run({}, body);
        f.run({test::press(Key::Enter)}, body);
        EXPECT_TRUE(got.action_clicked) << width;
        // Enter on the focused action must not count as a dismissal as well.
        EXPECT_FALSE(got.dismissed);
    }
}

TEST(KitCallout, NeutralHasNoHaloAndAnEmptyMessageNoLine) {
    ControlFrame f;
    Callout c = notice();
    c.action_label.reset();
    c.dismissible = false;
    // has_color compares exactly, so the expected colours are made with the same alpha and mix
    // that the callout uses.
    const Color halo_warning = with_alpha(f.theme.warning, 28);
    const Color message = lerp_color(f.theme.text, f.theme.text_muted, 0.62f);
    f.run({}, [&](Ui& ui) { c.show(ui); });
    f.run({}, [&](Ui& ui) { c.show(ui); });
    EXPECT_TRUE(test::has_color(f.drawn, halo_warning));
    EXPECT_TRUE(test::has_color(f.drawn, message));
    c.tone = Tone::Neutral;
    c.message = "";
    f.run({}, [&](Ui& ui) { c.show(ui); });
    EXPECT_FALSE(test::has_color(f.drawn, with_alpha(f.theme.text_muted, 28)));
    EXPECT_FALSE(test::has_color(f.drawn, message));
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.surface)) << "a neutral callout sits on the surface colour";
}

TEST(KitCards, HeroHeaderHasNoIcon) {
    ControlFrame f;
    CardHeader h{std::nullopt, std::nullopt, "Tuner", icons::rosette_with_check, false, false};
    f.run({}, [&](Ui& ui) { card_header_show(ui, h); });
    f.run({}, [&](Ui& ui) { card_header_show(ui, h); });
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.accent_strong));
    // The icon is the part painted in accent_strong. The title's colour is checked as well, so an
    // empty drawing cannot pass as a header without an icon.
    h.hero = true;
    f.run({}, [&](Ui& ui) { card_header_show(ui, h); });
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.accent_strong));
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.text));
}

TEST(KitCards, NoticeColumnFloorsAndEmptyStateColumn) {
    // 120 - 36 - 38 - 60 is -14, which the floor raises to 32. Without the two extras only the 36
    // is taken off, so 400 gives 364.
    EXPECT_EQ(notice_text_width(120, 8, true, true), 32.0f);
    EXPECT_EQ(notice_text_width(400, 8, false, false), 364.0f);
    EXPECT_EQ(notice_text_width(400, 8, true, true), 400 - 36 - 38 - 60.0f);
    // The column follows the available width between 80 and 360: 500 is cut to 360, 60 is raised
    // to 80, and 200 stays.
    EXPECT_EQ(empty_state_text_width(500), 360.0f);
    EXPECT_EQ(empty_state_text_width(60), 80.0f);
    EXPECT_EQ(empty_state_text_width(200), 200.0f);
}

TEST(KitCards, NoticeCardDismissAndHeaderShapes) {
    ControlFrame f;
    bool dismissed = false;
    const NoticeCard card{"Audio stopped", "Dismiss", "The device went away.", icons::error, Tone::Danger, true};
    // The card's title is part of the button's id, so this text must be the same as the title
    // above.
    const Id dismiss_button = id_from_pair(root_id("zelko-root-panel"), "notice-card").with("Audio stopped").with("dismiss-button");
    auto body = [&](Ui& ui) { notice_card_show(ui, f.theme, card, dismissed, 120.0f); };
    f.run({}, body);
    f.run({}, [&](Ui& ui) { ui.context().request_focus(dismiss_button); body(ui); });
    f.run({}, body);
    f.run({test::press(Key::Space)}, body);
    EXPECT_TRUE(dismissed);

    // A bare card header is just its title row; with a rule it ends in 6 points and the rule.
    float bare = 0.0f;
    float ruled = 0.0f;
    f.run({}, [&](Ui& ui) {
        bare = card_header_show(ui, CardHeader{std::nullopt, std::nullopt, "Tuner", no_icon, false, false}).hovered ? -1 : 0;
        bare = ImGui::GetItemRectSize().y;
    });
    // The fifth field asks for the rule; otherwise this header is the same as the bare one, so the
    // difference in height is the rule's share alone.
    f.run({}, [&](Ui& ui) {
        card_header_show(ui, CardHeader{std::nullopt, std::nullopt, "Tuner", no_icon, true, false});
        ruled = ImGui::GetItemRectSize().y;
    });
    EXPECT_NEAR(ruled - bare, 6.0f + 1.0f, 0.6f);
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.border));

    // Section rows by density; a vertical divider is 13 x 18.
    for (const bool comfortable : {true, false}) {
        // The theme is installed again at the start of a run, so the change takes effect in the
        // next frame.
        f.theme.comfortable = comfortable;
        float h = 0.0f;
        f.run({}, [&](Ui& ui) {
            section_header_show(ui, "Rigs", "12", true, false);
            h = ImGui::GetItemRectSize().y;
        });
        EXPECT_EQ(h, comfortable ? 30.0f : 26.0f);
    }
    f.run({}, [&](Ui& ui) { vertical_divider(ui); });
    // `item` is the last item's rectangle, and the divider is the only thing drawn in this run.
    EXPECT_EQ(f.item.width(), 13.0f);
    EXPECT_EQ(f.item.height(), 18.0f);
}

TEST(KitCards, StatusBarAndScrimSquareWhenMaximised) {
    for (const bool maximized : {false, true}) {
        DialogKit d;
        d.maximized = maximized;
        test::DrawCapture drawn;
        d.frame({}, [&](Context& ctx) {
            Ui ui(ctx);
            drawn = test::capture_drawing([&](const Painter&) {
                status_bar_frame(ui, StatusBarOptions{root_id("cards-test").with("status"), true}, [](Ui&) {});
            });
        });
        const Rect b = test::only(drawn, d.theme.surface).bounds();
        // Antialiasing can put the solid vertices half a point inside the edge, which the
        // tolerance covers. The bar is 29 high and ends at the window's bottom, 600.
        EXPECT_NEAR(b.max.y, 600.0f, 0.51f);
        EXPECT_NEAR(b.min.y, 600.0f - 29.0f, 0.51f);
        bool corner = false;
        // A square corner has one vertex at both the largest x and the largest y. On a rounded
        // corner these maxima belong to different vertices.
        for (const ImDrawVert& v : test::only(drawn, d.theme.surface).vertices)
            if (v.pos.x == b.max.x && v.pos.y == b.max.y) corner = true;
        EXPECT_EQ(corner, maximized) << "rounded bottom corners only in a normal window";
    }
}

}  // namespace
}  // namespace tv::kit
