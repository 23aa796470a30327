/*
 * Renders the rack page on a GlScreen in the middle of a card drag, saves a picture per shot and
 * checks a few of its pixels. One frame lambda draws the page and picks the handle rects out of
 * the kit's allocation log; the test then aims its pointer events at those rects. The order
 * matters: plain frames to lay the page out, then move, press, move, picture and release, so that
 * a shot leaves no drag behind for the next one.
 */
#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/state/app_frames.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/controls/interact.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/card_header.hpp"
#include "ui/rack/module_card.hpp"
#include "ui/rack/rack_page.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::near;
using kit::test::Pixels;

constexpr int screen_w = 640;
constexpr int screen_h = 560;

// The rack page with shut cards while the third card is dragged above the first: the
// drop marker over the first card and the ghost at the pointer; German dark and Chinese
// light, and bypassed (cards dimmed, toolbar not).
class UiRackPagePictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    UiRackPagePictures() : PictureTest(screen_w, screen_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        struct Shot {
            const char* name;
            bool dark;
            kit::Language language;
            bool bypassed;
        } shots[] = {{"dark-de", true, kit::Language::German, false},
                     {"light-zh", false, kit::Language::ChineseSimplified, false},
                     {"bypassed-dark-de", true, kit::Language::German, true}};
        app->ui.module_drawer_marks.fill(0);
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            app->bypass = shot.bypassed;
            const auto kind = static_cast<std::uint8_t>(app->rig.active.chain.used()[2]);
            std::vector<std::pair<kit::Id, kit::Rect>> rects;
            // Written by the frame lambda and not reset between frames, so they hold the latest
            // rects seen for the handles of cards 0 and 2.
            std::optional<kit::Rect> first;
            std::optional<kit::Rect> third;
            kit::Id panel = kit::Id::from_hash(1);
            const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                kit::set_cursor_position(root, {16, 16});
                // With the cursor starting at 16, this leaves 640 - 16 - 16 = 608 points for the
                // page.
                const kit::RegionRightEdge edge(screen_w - 16.0f);
                panel = kit::panel_id(root);
                const app::AppView view = app::app_view(*app);
                const auto card = [&](std::size_t i) {
                    return card_handle_id(module_card_id(root, view.rig.rack.chain.used()[i]));
                };
                rects.clear();
                // The log pointer outlives the call but points at a local vector, so it goes back
                // to null as soon as the page is drawn.
                kit::detail::allocation_rect_log = &rects;
                // Dropped when the frame ends: the move queued by the release never reaches the
                // rig, and the next shot starts from the same chain order.
                app::FrameActions actions;
                rack_page_drag_cards(root, view, app->ui, false, actions);
                kit::detail::allocation_rect_log = nullptr;
                for (const auto& [id, r] : rects) {
                    if (id == card(0)) first = r;
                    if (id == card(2)) third = r;
                }
            });
            // The handles' places are known only once the page has been drawn, so nothing can be
            // aimed before these frames.
            for (int i = 0; i < 6; ++i) screen.render(0.5f, 0.5f, 0.5f, ui);
            ASSERT_TRUE(first && third);
            const kit::Vec2 grab = third->center();
            // Two points below the top of the first handle is still in the first card's upper
            // half, which makes the drop position 0.
            const kit::Vec2 pointer{grab.x + 160, first->min.y + 2};
            screen.render(0.5f, 0.5f, 0.5f, {kit::PointerMoved{grab}}, ui);
            screen.render(0.5f, 0.5f, 0.5f, {kit::PointerButtonEvent{grab, kit::PointerButton::Primary, true, {}}}, ui);
            for (int i = 0; i < 4; ++i) screen.render(0.5f, 0.5f, 0.5f, {kit::PointerMoved{pointer}}, ui);
            // Taken with the button still held, because the release below takes the marker and the
            // ghost away.
            const Pixels p = screen.render(0.5f, 0.5f, 0.5f, {kit::PointerMoved{pointer}}, ui);
            ASSERT_TRUE(kit::test::save_picture(p, "ui-rack-page-" + std::string(shot.name) + ".png"));
            screen.render(0.5f, 0.5f, 0.5f, {kit::PointerButtonEvent{pointer, kit::PointerButton::Primary, false, {}}}, ui);
            EXPECT_FALSE(dragged_card(screen.context(), panel)) << "released";

            // The marker: 2.5 points wide, 2.5 above the first card, in its green.
            // (The handle sits a little below the card's top.)
            bool marker = false;
            // Looks down the 16 rows above the handle at x = 100, inside the card's width, and
            // stops at the first hit. A bar 2.5 high covers at least one whole row wherever it
            // starts.
            for (int y = static_cast<int>(first->min.y) - 16; y < static_cast<int>(first->min.y) && !marker; ++y)
                marker = near(p.at(100, y), drop_marker_colour, 30);
            EXPECT_TRUE(marker) << "the marker above the first card";
            // The ghost's dot, 12 right of its left edge (pointer + 12) at its middle (pointer − 14 + 13).
            const Color module = parse_hex_colour(engine::module_catalogue()[kind].colour);
            const std::uint8_t* dot = p.at(static_cast<int>(pointer.x + 12 + 12), static_cast<int>(pointer.y - 14 + 13));
            EXPECT_TRUE(near(dot, module, 40)) << int(dot[0]) << "," << int(dot[1]) << "," << int(dot[2]);
        }
    }
};

// Initialising this constant registers the test before the test run starts; the value itself is
// not read.
const bool registered = kit::test::register_picture_test<UiRackPagePictures>(
    "UiRackPagePictures", "DragMarkerGhostAndBypass", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
