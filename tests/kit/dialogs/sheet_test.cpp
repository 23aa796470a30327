/*
 * Checks the Sheet dialog: its geometry, the ways to dismiss it, its measuring pass, its painting,
 * and the heights of its header and footer. Tests of the whole sheet call present from a lambda
 * that DialogKit runs in each frame, and several copy close_requested out of the response. The
 * sheet only reports that request and is drawn for as long as the test calls it. Popups, presses
 * and the footer height are remembered between frames, so the order of the frames matters within a
 * test.
 */
#include "../dialog_fixture.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/dialogs/sheet.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::click_at;
using test::DialogKit;
using test::press;

// Fixed, so that the footer test can derive the key of the stored height from it.
const Id sheet_id = root_id("sheet-test").with("dialog");

Sheet plain_sheet() {
    Sheet s;
    s.id = sheet_id;
    s.close_label = "Cancel";
    s.header.show_close = true;
    s.width = 472.0f;
    return s;
}

TEST(KitSheet, GeometryFollowsTheWindowWithFloors) {
    struct Case {
        Vec2 screen;
        float width;
        std::optional<float> max_height;
        float ix, iy, panel, max_h;
    } cases[] = {
        {{1000, 700}, 472, std::nullopt, 24, 24, 472, 652},
        {{180, 700}, 472, std::nullopt, 7.2f, 24, 165.6f, 652},
        {{1000, 700}, 120, 50.0f, 24, 24, 200, 140},   // floors of 200 wide and 140 high
        {{1000, 700}, NAN, NAN, 24, 24, 952, 652},       // not a number: all there is
        {{300, 120}, 472, 90.0f, 12, 4.8f, 276, 110.4f},  // a short window's floor is the available height
    };
    for (const Case& c : cases) {
        // The insets agree with 4 percent of the window, at most 24: 180 * 0.04 = 7.2, while 700 *
        // 0.04 = 28 is cut to 24. The panel has to fit between them, 180 - 2 * 7.2 = 165.6, even
        // below its floor of 200. In the last case 120 - 2 * 4.8 = 110.4 is available, so the 90
        // asked for rises to 110.4 and not to 140.
        const SheetGeometry g = sheet_geometry({{0, 0}, c.screen}, c.width, c.max_height);
        EXPECT_NEAR(g.inset_x, c.ix, 1e-4);
        EXPECT_NEAR(g.inset_y, c.iy, 1e-4);
        EXPECT_NEAR(g.panel_width, c.panel, 1e-3);
        EXPECT_NEAR(g.max_height, c.max_h, 1e-3);
    }
    DialogKit d;
    d.size = {1000, 700};
    SheetResponse<int> r;
    for (int i = 0; i < 3; ++i)
        d.frame({}, [&](Context& ctx) { r = plain_sheet().present(ctx, [](Ui&) { ImGui::Dummy({10, 900}); return 7; }); });
    // What the body returns comes back as the value of the response. The centre checked below is
    // half of the 1000 by 700 window.
    EXPECT_EQ(r.value, 7);
    EXPECT_NEAR(r.panel_rect.width(), 472.0f, 1e-3);
    EXPECT_LE(r.panel_rect.height(), 652.0f + 0.01f) << "a tall body scrolls inside the maximum height";
    EXPECT_NEAR(r.panel_rect.center().x, 500.0f, 0.01f);
    EXPECT_NEAR(r.panel_rect.center().y, 350.0f, 0.6f);
}

TEST(KitSheet, EscapeClosesAnOpenSelectListFirst) {
    DialogKit d;
    bool list_open = false;
    bool close = false;
    auto ui = [&](Context& ctx) {
        close = plain_sheet()
                    .present(ctx,
                             [&](Ui& ui) {
                                 // A select list: an open popup that takes Escape for itself.
                                 if (list_open && !ImGui::IsPopupOpen("list")) ImGui::OpenPopup("list");
                                 // Has to run at the same id level as OpenPopup, or ImGui looks
                                 // for a different popup. EndPopup is called just when this
                                 // returns true.
                                 if (ImGui::BeginPopup("list")) {
                                     // Consuming the key keeps one press from closing both the
                                     // list and the sheet.
                                     if (ui.context().consume_key(Key::Escape)) {
                                         list_open = false;
                                         ImGui::CloseCurrentPopup();
                                     }
                                     ImGui::TextUnformatted("Option");
                                     ImGui::EndPopup();
                                 }
                                 return 0;
                             })
                    .close_requested;
    };
    d.frame({}, ui);
    list_open = true;
    d.frame({}, ui);
    d.frame({}, ui);
    d.frame({press(Key::Escape)}, ui);
    EXPECT_FALSE(list_open);
    EXPECT_FALSE(close);
    // The key goes up first, so that the next event is a new press and not a key still held down.
    d.frame({test::release(Key::Escape)}, ui);
    d.frame({press(Key::Escape)}, ui);
    EXPECT_TRUE(close);
}

TEST(KitSheet, EscapeClosesTheKitSelectListBeforeTheSheet) {
    DialogKit d;
    const std::vector<SelectOption> options{{std::nullopt, "48 kHz"}, {std::nullopt, "96 kHz"}};
    std::optional<std::size_t> chosen = 0;
    SelectBox box;
    box.id_salt = 31;
    // A placeholder until the first frame has run: the real id is derived from the panel's, which
    // is known inside the body.
    Id popup = Id::from_hash(1);
    bool close = false;
    auto ui = [&](Context& ctx) {
        close = plain_sheet()
                    .present(ctx,
                             [&](Ui& ui) {
                                 // Repeats how the select box names its popup, with 31 equal to
                                 // its id_salt. If the two drift apart, the test opens an id that
                                 // no list uses.
                                 popup = id_with_index(panel_id(ui), 31).with("popup");
                                 box.show(ui, chosen, options);
                                 return 0;
                             })
                    .close_requested;
    };
    d.frame({}, ui);
    d.frame({}, ui);
    // Opens the list through the context instead of by a click, which works because the frames
    // above have filled in the id. Two more frames show the list before Escape arrives.
    set_popup_open(d.kit.context(), popup, true);
    d.frame({}, ui);
    d.frame({}, ui);
    d.frame({press(Key::Escape)}, ui);
    EXPECT_FALSE(popup_is_open(d.kit.context(), popup));
    EXPECT_FALSE(close);
    d.frame({test::release(Key::Escape)}, ui);
    d.frame({}, ui);
    d.frame({press(Key::Escape)}, ui);
    EXPECT_TRUE(close);
}

TEST(KitSheet, OnlyAPressAndReleaseOnTheScrimDismiss) {
    DialogKit d;
    SheetResponse<int> r;
    bool closed = false;
    auto ui = [&](Context& ctx) {
        r = plain_sheet().present(ctx, [](Ui&) { ImGui::Dummy({200, 120}); return 0; });
        // Gathered over all frames, since the response is replaced in each and a request could
        // come with the press or with the release.
        closed = closed || r.close_requested;
    };
    // A click on the scrim in the sheet's first frame does not close it.
    d.click({20, 20}, ui);
    EXPECT_FALSE(closed);
    d.frame({}, ui);
    // A point on the panel, at its middle and 40 below its top, taken from the frame just drawn.
    const Vec2 body{r.panel_rect.center().x, r.panel_rect.min.y + 40.0f};
    // Pressed on the body, released over the scrim: kept.
    d.frame({PointerMoved{body}, click_at(body, true)}, ui);
    d.frame({PointerMoved{{20, 20}}}, ui);
    d.frame({click_at({20, 20}, false)}, ui);
    // An idle frame, so that a request coming one frame after the release would still be caught.
    d.frame({}, ui);
    EXPECT_FALSE(closed);
    d.click({20, 20}, ui);
    EXPECT_TRUE(closed);
}

TEST(KitSheet, ScrimDismissCheckNeedsPressAndReleaseOutside) {
    DialogKit d;
    const Rect panel{{200, 150}, {600, 450}};
    const Id id = root_id("sheet-test").with("popover");
    bool dismissed = false;
    // Runs the check without a sheet and with an empty Response, so the result rests on the
    // pointer alone. Where the press began has to be remembered between frames, which is what the
    // fixed id is for.
    auto ui = [&](Context& ctx) { dismissed = scrim_dismiss_check(ctx, id, Response{}, panel); };
    d.frame({PointerMoved{{300, 300}}, click_at({300, 300}, true)}, ui);
    d.frame({PointerMoved{{20, 20}}, click_at({20, 20}, false)}, ui);
    EXPECT_FALSE(dismissed) << "a drag out of the panel";
    // (20, 20) lies outside the panel, which spans 200 to 600 by 150 to 450. The press alone must
    // not dismiss; the release in the next frame does.
    d.frame({PointerMoved{{20, 20}}, click_at({20, 20}, true)}, ui);
    EXPECT_FALSE(dismissed);
    d.frame({click_at({20, 20}, false)}, ui);
    EXPECT_TRUE(dismissed);
    // The scrim reporting a click outside dismisses at once; inside it waits for the release rule.
    Response clicked;
    clicked.clicked = true;
    // Sends no button event, so the clicked flag is the one reason to dismiss.
    d.frame({PointerMoved{{20, 20}}}, [&](Context& ctx) { dismissed = scrim_dismiss_check(ctx, id, clicked, panel); });
    EXPECT_TRUE(dismissed);
}

TEST(KitSheet, InstantSheetMeasuresOnceThenShows) {
    DialogKit d;
    Sheet s = plain_sheet();
    s.instant = true;
    auto ui = [&](Context& ctx) { s.present(ctx, [](Ui&) { return 0; }); };
    // An empty frame comes first, so that the pass count below is not that of the context's very
    // first frame.
    d.frame({}, [](Context&) {});
    const FrameOutput first = d.frame({}, ui);
    // One frame takes two passes: the first is measured and discarded, the second is shown. The
    // frame after it needs a single pass, as the size is known by then.
    EXPECT_EQ(first.passes, 2);
    EXPECT_EQ(first.discard_reasons,
              std::vector<std::string>{"measure zelko_kit::dialogs sheet before presenting workspace"});
    const FrameOutput second = d.frame({}, ui);
    EXPECT_EQ(second.passes, 1);
}

TEST(KitSheet, ScrimCornersAndThresholds) {
    DialogKit d;
    for (const bool maximized : {false, true}) {
        d.maximized = maximized;
        d.frame({}, [&](Context& ctx) {
            const test::DrawCapture c = test::capture_drawing(
                [&](const Painter& p) { paint_sheet_chrome(ctx, p, d.theme, 1.0f); });
            ASSERT_FALSE(c.empty());
            // A rounded corner leaves the very corner pixel uncovered.
            const Rect b = c.bounds();
            // A square corner puts a vertex exactly at the minimum of the bounds, and a rounded
            // one leaves that spot empty. The sheet's chrome is square when the window is
            // maximized, so the two flags must agree.
            bool corner_vertex = false;
            for (const ImDrawVert& v : c.vertices)
                if (v.pos.x == b.min.x && v.pos.y == b.min.y) corner_vertex = true;
            EXPECT_EQ(corner_vertex, maximized);
            // Four calls share this capture, so one vertex from any of them fails the check. Three
            // are faded to 0.001; the scrim is passed 1.0f but gets a strip just 2 wide.
            const test::DrawCapture none = test::capture_drawing([&](const Painter& p) {
                paint_sheet_chrome(ctx, p, d.theme, 0.001f);
                paint_shadow_shape(p, sheet_shadow({{0, 0}, {100, 100}}, 12, true, 0.001f));
                paint_surface_edge(p, {{0, 0}, {100, 100}}, 12, d.theme, 0.001f);
                paint_scrim(p, {{0, 0}, {2, 400}}, 1.0f, 0, true);
            });
            EXPECT_TRUE(none.empty());
        });
    }
    const ShadowShape s = sheet_shadow({{0, 0}, {100, 100}}, 12, true, 1.0f);
    // The shadow is optional, so this has to hold before its fields are read.
    ASSERT_TRUE(s.shadow);
    EXPECT_EQ(s.shadow->offset_y, 10);
    EXPECT_EQ(s.shadow->color.a, 96);
    EXPECT_EQ(s.shadow->blur, 28);
}

TEST(KitSheet, HeaderBandAndGrowingFooter) {
    DialogKit d;
    Sheet s = plain_sheet();
    s.header = SheetHeader{1, Tone::Warning, true, icons::warning, "Import rigs", std::string_view("Three files")};
    // Drives the footer's height: at 60 the row is 28 high, and above 100 it is 80.
    float label_width = 60.0f;
    std::vector<float> heights;
    bool close = false;
    auto ui = [&](Context& ctx) {
        const auto r = s.present(
            ctx, [](Ui&) { ImGui::Dummy({100, 40}); return 0; },
            [&](Ui&) { ImGui::Dummy({label_width, label_width > 100 ? 80.0f : 28.0f}); });
        heights.push_back(r.panel_rect.height());
        close = close || r.close_requested;
    };
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    const float settled = heights.back();
    // 13 + 28 + 13 + 1 = 55 is within the default of 58, so nothing is stored.
    EXPECT_EQ(d.kit.context().read_temp<float>(sheet_id.with("dk-footer-h")), std::nullopt)
        << "a footer that fits the default leaves no record";
    label_width = 200.0f;  // the footer row grows to 80
    // Emptied, so that index 0 is the first frame with the taller row.
    heights.clear();
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    EXPECT_EQ(heights[0], settled) << "one frame with the old height";
    // The footer now takes 13 + 80 + 13 + 1 = 107 instead of 58, so the panel grows by 49.
    EXPECT_NEAR(heights[1], settled + (13 + 80 + 13 + 1 - 58.0f), 1.0f);
    EXPECT_EQ(heights[2], heights[1]);
    EXPECT_NEAR(*d.kit.context().read_temp<float>(sheet_id.with("dk-footer-h")), 13 + 80 + 13 + 1, 0.6f);
    // Without a band the body starts 22 below the top; with one, 14 below the band's rule.
    HeaderBand none;
    d.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        bool c = false;
        none = sheet_header_band(ui, SheetHeader{}, d.theme, 472, "Close", c);
    });
    EXPECT_EQ(none.height, 0.0f);
    EXPECT_EQ(none.gap, 22.0f);
    HeaderBand band;
    d.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        bool c = false;
        band = sheet_header_band(ui, s.header, d.theme, 472, "Close", c);
    });
    EXPECT_EQ(band.height, 16 + 38 + 14 + 1.0f);
    EXPECT_EQ(band.gap, 14.0f);
    EXPECT_FALSE(close);
}

TEST(KitSheet, SafeAreaIsNeverSmallerThan32) {
    DialogKit d;
    d.size = {20, 10};
    Rect safe;
    d.frame({}, [&](Context& ctx) { safe = modal_safe_area(ctx); });
    // The margins agree with a tenth of the window, 20 giving 2 and 10 giving 1, and stop at 12
    // and 8 in the large window below. That would leave 16 by 8, so both sides are raised to 32
    // and the area runs past the window: from 2 to 34 in a width of 20.
    EXPECT_NEAR(safe.min.x, 2.0f, 1e-5);
    EXPECT_NEAR(safe.min.y, 1.0f, 1e-5);
    EXPECT_NEAR(safe.width(), 32.0f, 1e-5);
    EXPECT_NEAR(safe.height(), 32.0f, 1e-5);
    d.size = {1000, 700};
    d.frame({}, [&](Context& ctx) { safe = modal_safe_area(ctx); });
    EXPECT_EQ(safe, (Rect{{12, 8}, {988, 692}}));
}

}  // namespace
}  // namespace tv::kit
