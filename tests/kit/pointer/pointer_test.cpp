/*
 * Drives the kit's pointer features with made-up events and checks what the controls report:
 * drags, tooltips, the cursor and scrolling a row into view. Small helper structs run a frame per
 * call and keep what the test needs from it, such as allocations, row rectangles or the redraw
 * request. Many checks span several frames, because a drag is measured between frames and a popup,
 * a tooltip's size or a scroll takes effect only in a later one. Others discard a pass and look at
 * what the rerun gets.
 */
#include "../controls_fixture.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/chrome/scroll_into_view.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::HeadlessKit;
using test::click_at;
using test::DrawCapture;

const Id handle_id = root_id("pointer-test").with("handle");

// A 100 x 40 clickable rectangle at the root's top-left.
struct DragFrame {
    // One kit for the whole drag: the press, the last pointer position and the running drag must
    // survive from one step to the next.
    HeadlessKit kit;
    std::vector<Allocation> seen;  // one per pass of the last frame

    // Runs one frame and returns the allocation of its last pass, the one that is shown. With
    // `discard` only pass 0 asks for a rerun, so `seen` then holds two entries. The clock moves on
    // by 20 ms between steps.
    Allocation step(std::vector<InputEvent> events, bool discard = false) {
        seen.clear();
        kit.frame(std::move(events), [&](Context& ctx) {
            Ui ui(ctx);
            seen.push_back(allocate(ui, handle_id, {100.0f, 40.0f}, Sense::Click));
            if (discard && ctx.pass_index() == 0) ctx.request_discard("test");
        });
        kit.time += 0.02;
        return seen.back();
    }
};

TEST(KitDrag, StartsHoldsWithDeltasOutsideTheRectAndStops) {
    DragFrame f;
    f.step({PointerMoved{{20, 20}}});
    const Allocation down = f.step({click_at({20, 20}, true)});
    // The drag starts with the press itself, before any movement, so its first delta is zero.
    EXPECT_TRUE(down.drag_started);
    EXPECT_TRUE(down.dragged);
    EXPECT_EQ(down.drag_delta, (Vec2{0, 0}));

    const Allocation moved = f.step({PointerMoved{{35, 12}}});
    EXPECT_FALSE(moved.drag_started);
    EXPECT_TRUE(moved.dragged);
    EXPECT_EQ(moved.drag_delta, (Vec2{15, -8}));

    // The drag goes on with the pointer far outside the rectangle.
    const Allocation outside = f.step({PointerMoved{{300, 250}}});
    EXPECT_TRUE(outside.dragged);
    // The delta counts from the previous frame, not from the press: 300 − 35 = 265 and 250 − 12 =
    // 238.
    EXPECT_EQ(outside.drag_delta, (Vec2{265, 238}));

    const Allocation still = f.step({});
    EXPECT_TRUE(still.dragged);
    // A frame without movement keeps the drag alive but must not repeat the last delta.
    EXPECT_EQ(still.drag_delta, (Vec2{0, 0}));

    const Allocation up = f.step({click_at({300, 250}, false)});
    // In the frame of the release the drag is already over: `dragged` is false and `drag_stopped`
    // takes its place, for this one frame only, as the step after it shows.
    EXPECT_FALSE(up.dragged);
    EXPECT_TRUE(up.drag_stopped);
    EXPECT_FALSE(up.response.clicked);  // released outside: a drag, not a click

    const Allocation after = f.step({PointerMoved{{20, 20}}});
    EXPECT_FALSE(after.drag_stopped || after.dragged || after.drag_started);
}

TEST(KitDrag, ARerunSeesTheSameStartDeltaAndStopAsTheDiscardedPass) {
    DragFrame f;
    f.step({PointerMoved{{20, 20}}});
    // Unlike a button press read from the input, which only the first pass gets, the drag's start,
    // delta and stop are reported to both passes. A slider moved by the delta would otherwise lose
    // its change together with the discarded pass.
    f.step({click_at({20, 20}, true)}, true);
    ASSERT_EQ(f.seen.size(), 2u);
    EXPECT_TRUE(f.seen[0].drag_started);
    EXPECT_TRUE(f.seen[1].drag_started);

    f.step({PointerMoved{{30, 25}}}, true);
    ASSERT_EQ(f.seen.size(), 2u);
    EXPECT_EQ(f.seen[0].drag_delta, (Vec2{10, 5}));
    EXPECT_EQ(f.seen[1].drag_delta, (Vec2{10, 5}));

    f.step({click_at({30, 25}, false)}, true);
    ASSERT_EQ(f.seen.size(), 2u);
    EXPECT_TRUE(f.seen[0].drag_stopped);
    EXPECT_TRUE(f.seen[1].drag_stopped);
}

TEST(KitDrag, HoverOnlyAndPressesElsewhereNeverDrag) {
    DragFrame f;
    // A press outside, then moving over the rectangle with the button held.
    f.step({PointerMoved{{300, 300}}, click_at({300, 300}, true)});
    // The button is down and the pointer is over the rectangle, but the press began outside, so it
    // does not belong to this control.
    const Allocation over = f.step({PointerMoved{{20, 20}}});
    EXPECT_FALSE(over.drag_started || over.dragged);
    EXPECT_EQ(over.drag_delta, (Vec2{0, 0}));
    f.step({click_at({20, 20}, false)});

    HeadlessKit kit;
    Allocation hover;
    // Press, then release, on an area that senses hovering only. `hover` ends up holding the
    // release frame, where a drag would have reported its stop.
    for (const bool down : {true, false})
        kit.frame({PointerMoved{{10, 10}}, click_at({10, 10}, down)}, [&](Context& ctx) {
            Ui ui(ctx);
            hover = allocate(ui, handle_id, {100.0f, 40.0f}, Sense::Hover);
        });
    EXPECT_FALSE(hover.drag_started || hover.dragged || hover.drag_stopped);
}

TEST(KitTooltip, ShownOnHoverAlsoForADisabledButtonAndNotElsewhere) {
    ControlFrame f;
    IconButton b;
    b.icon = icons::close;
    b.tooltip = "Close panel";
    Rect rect;
    auto draw = [&](bool enabled, std::vector<InputEvent> events) {
        return f.run(std::move(events), [&](Ui& ui) {
            ui.set_enabled(enabled);
            b.show(ui, handle_id);
            rect = f.item;
        });
    };
    // A first frame without events, only to learn where the button is drawn. The centre is copied
    // because later runs lay the button out again.
    draw(true, {});
    const Vec2 centre = f.item.center();
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        EXPECT_EQ(draw(enabled, {PointerMoved{centre}}).tooltip, "Close panel");
        EXPECT_EQ(draw(enabled, {PointerMoved{{centre.x + 200, centre.y + 200}}}).tooltip, "");
    }
}

TEST(KitTooltip, APopupAboveTheControlHidesItsTooltip) {
    HeadlessKit kit;
    std::string shown;
    // The popup is opened once, in the first frame. ImGui decides what is hovered from the windows
    // of the previous frame, so the popup covers the control only from a later frame on, and
    // `shown` keeps the result of the last one.
    for (int frame = 0; frame < 3; ++frame) {
        const FrameOutput out = kit.frame({PointerMoved{{20, 20}}}, [&](Context& ctx) {
            Ui ui(ctx);
            const Allocation a = allocate(ui, handle_id, {100.0f, 40.0f}, Sense::Click);
            if (frame == 0) ImGui::OpenPopup("cover");
            // The popup spans 0 to 200 both ways, which covers the 100 × 40 control and the
            // pointer at (20, 20).
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({200, 200});
            if (ImGui::BeginPopup("cover")) ImGui::EndPopup();
            tooltip_on_hover(ui, a, "Under the popup");
        });
        shown = out.tooltip;
        kit.time += 0.02;
    }
    EXPECT_EQ(shown, "");
}

TEST(KitTooltip, PlacedBesideThePointerClearOfItsControlAndInsideTheWindow) {
    const Rect screen{{0, 0}, {800, 600}};
    const Vec2 size{200, 30};
    struct Case {
        const char* what;
        Vec2 pointer;
        std::optional<TooltipAnchor> anchor;
        Vec2 size;
        Vec2 expected;
    };
    // Without an anchor the box goes 10 right of and 20 below the pointer. A control pushes it to
    // at least 4 below its bottom edge: max(95 + 20, 130 + 4) = 134. If it does not fit below, it
    // goes above: 580 − 4 − 30 = 546. A margin of 4 to the window is kept: 800 − 200 − 4 = 596. A
    // centred one uses the control's middle and its own gap: 410 − 100 = 310 and 26 + 12 = 38.
    const Case cases[] = {
        {"right of the pointer, below its control", {100, 95}, TooltipAnchor{{{80, 90}, {140, 130}}}, size, {110, 134}},
        {"below the pointer's arrow when the control ends above it", {100, 110}, TooltipAnchor{{{80, 90}, {140, 112}}}, size, {110, 130}},
        {"no control: below the pointer", {300, 200}, std::nullopt, size, {310, 220}},
        {"moved left at the window's right edge", {790, 100}, std::nullopt, size, {596, 120}},
        {"above the control near the bottom", {100, 590}, TooltipAnchor{{{80, 580}, {140, 598}}}, size, {110, 546}},
        {"centred under a window control, 12 below", {412, 10}, TooltipAnchor{{{400, 0}, {420, 26}}, 12.0f, true}, size, {310, 38}},
        {"centred but kept inside", {752, 10}, TooltipAnchor{{{740, 0}, {760, 26}}, 12.0f, true}, size, {596, 38}},
        {"wider than the window: from its left edge", {400, 100}, std::nullopt, {900, 30}, {4, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect r = place_tooltip(c.size, c.pointer, c.anchor, screen);
        EXPECT_EQ(r.min, c.expected);
        // Placing moves the box but does not shrink it, not even the one 900 wide in a window of
        // 800.
        EXPECT_EQ(r.width(), c.size.x);
        EXPECT_EQ(r.height(), c.size.y);
        if (c.anchor) {
            const Rect& k = c.anchor->control;
            // The comparisons are strict, so a box that only touches the control's edge would not
            // count as covering it.
            const bool overlaps = r.min.x < k.max.x && r.max.x > k.min.x && r.min.y < k.max.y && r.max.y > k.min.y;
            EXPECT_FALSE(overlaps) << "covers its control";
        }
    }
}

TEST(KitTooltip, AnOpaqueBoxOfTheTextsHeightWithPaddingThatWrapsLongTexts) {
    ControlFrame f;
    // Narrow enough that the long text below has to wrap.
    f.kit.viewport = {400.0f, 300.0f};
    IconButton b;
    b.icon = icons::close;
    // Shows the tooltip of `text` and returns its rectangle and vertices. The first run finds the
    // button, then two hovered frames follow, because an auto-sized ImGui window takes its size
    // from the content of the frame before.
    const auto box_of = [&](std::string text) {
        b.tooltip = std::move(text);
        f.run({}, [&](Ui& ui) { b.show(ui, handle_id); });
        const Vec2 over = f.item.center();
        Rect box;
        DrawCapture drawn;
        for (int frame = 0; frame < 2; ++frame)
            f.run({PointerMoved{over}}, [&](Ui& ui) {
                b.show(ui, handle_id);
                // The name ImGui gives its own tooltip window. A failed assertion leaves only this
                // frame callback, so the box would then stay empty.
                const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
                ASSERT_TRUE(tip != nullptr && tip->Active);
                box = {{tip->Pos.x, tip->Pos.y}, {tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y}};
                // Copied, because ImGui refills the draw list in the next frame.
                drawn.vertices.assign(tip->DrawList->VtxBuffer.begin(), tip->DrawList->VtxBuffer.end());
            });
        return std::pair{box, drawn};
    };
    const auto [one, drawn] = box_of("Close panel");
    const FontId font = f.kit.context().fonts().style_font(TextStyle::Body).value_or(proportional_font(12.5f));
    float line = 0.0f;
    // Measured inside a frame, in the body font or its fallback, so that the limits below follow
    // the real line height. They allow a padding of 5 to 8 on each side.
    f.run({}, [&](Ui&) { line = measure_text("Ag", font).y; });
    EXPECT_GE(one.height(), line + 2.0f * 5.0f) << "a line of text and the padding above and below";
    EXPECT_LE(one.height(), line + 2.0f * 8.0f);
    EXPECT_GE(one.min.y, f.item.max.y) << "below the button, not over it";
    // The fill is the raised surface at full opacity, whatever lies beneath.
    EXPECT_TRUE(test::has_color(drawn, f.theme.raised));
    EXPECT_EQ(f.theme.raised.a, 255);

    // A long text wraps into lines within the window.
    const auto [tall, unused] = box_of(std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z'));
    // More than two lines and their padding: the three words of 40 letters cannot share fewer
    // lines at this width.
    EXPECT_GT(tall.height(), 2.0f * line + 2.0f * 5.0f);
    EXPECT_GE(tall.min.x, 0.0f);
    EXPECT_LE(tall.max.x, 400.0f);
}

TEST(KitCursor, TheShownPassesLastRequestIsTheFramesCursor) {
    HeadlessKit kit;
    EXPECT_EQ(kit.frame({}, [](Context&) {}).cursor, CursorIcon::Default);
    EXPECT_EQ(kit.frame({}, [](Context&) { request_cursor(CursorIcon::Hand); }).cursor, CursorIcon::Hand);
    // Two requests in one pass: the later one replaces the earlier.
    EXPECT_EQ(kit.frame({}, [](Context&) {
                     request_cursor(CursorIcon::Hand);
                     request_cursor(CursorIcon::ResizeHorizontal);
                 }).cursor,
              CursorIcon::ResizeHorizontal);
    // A discarded pass's request does not reach the window; the next frame starts from the arrow.
    const FrameOutput rerun = kit.frame({}, [](Context& ctx) {
        // Only the discarded pass asks for a cursor. The rerun asks for none, so a result other
        // than the default would mean that the request had leaked through.
        if (ctx.pass_index() == 0) {
            request_cursor(CursorIcon::Text);
            ctx.request_discard("test");
        }
    });
    EXPECT_EQ(rerun.passes, 2);
    EXPECT_EQ(rerun.cursor, CursorIcon::Default);
}

// Ten 30-point rows in a region at most 100 high; `reveal` asks for one row to be shown.
struct ScrollFrame {
    // Kept across frames, because the scroll position and the region's settled size live in its
    // context.
    HeadlessKit kit;
    std::vector<Rect> rows;
    Rect region;
    std::optional<double> redraw;

    bool centred = false;

    // Draws the list once and records where its rows ended up. The rows are cleared inside the
    // callback, so a rerun does not add ten more.
    void draw(std::optional<int> reveal) {
        const FrameOutput out = kit.frame({}, [&](Context& ctx) {
            Ui ui(ctx);
            rows.clear();
            // Taken before the region is drawn, while the cursor still stands at its top left
            // corner.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            scroll_region_show(ui, root_id("pointer-test").with("list"), 100.0f, [&](Ui& inner) {
                for (int i = 0; i < 10; ++i) {
                    const Allocation a = allocate(inner, id_with_index(root_id("row"), static_cast<std::uint64_t>(i)), {200.0f, 30.0f}, Sense::Hover);
                    rows.push_back(a.rect);
                    // Asked right after the row is laid out, inside the region, when its rectangle
                    // for this frame is known. The rows recorded in this frame still have their
                    // old place.
                    if (reveal && *reveal == i) {
                        if (centred) scroll_into_view_centred(inner, a.rect);
                        else scroll_into_view(inner, a.rect);
                    }
                }
            });
            region = Rect::from_size({at.x, at.y}, {200.0f, 100.0f});
        });
        redraw = out.redraw_after;
        kit.time += 0.02;
    }
    // Whole rows only, with half a point of slack for rounding.
    bool shows(int i) const { return rows[i].min.y >= region.min.y - 0.5f && rows[i].max.y <= region.max.y + 0.5f; }
};

TEST(KitScrollIntoView, ScrollsARowBelowIntoViewAndBackUpOnlyWhenNeeded) {
    ScrollFrame f;
    for (int i = 0; i < 3; ++i) f.draw(std::nullopt);  // the region settles at 100 high
    // Seven rows of 30 lie above row 7, so it starts at 210 or lower, well below the 100 shown.
    ASSERT_FALSE(f.shows(7));

    f.draw(7);
    EXPECT_TRUE(f.redraw.has_value());  // the scroll shows in the next frame
    f.draw(7);
    EXPECT_TRUE(f.shows(7));
    // Scrolled as little as needed: the row sits at the region's bottom edge (within the row spacing).
    EXPECT_NEAR(f.rows[7].max.y, f.region.max.y, 5.0f);
    // Asking again for a shown row changes nothing and asks for no frame.
    f.draw(7);
    // A redraw asked for on each call would keep the window drawing for as long as the row stays
    // selected.
    EXPECT_FALSE(f.redraw.has_value());
    EXPECT_TRUE(f.shows(7));

    // The way back up: the first call scrolls, the second shows the result, now with the row at
    // the region's top edge.
    f.draw(0);
    f.draw(0);
    EXPECT_TRUE(f.shows(0));
    EXPECT_NEAR(f.rows[0].min.y, f.region.min.y, 5.0f);
}

TEST(KitScrollIntoView, CentredPutsAHiddenRowInTheMiddleAndLeavesAShownOne) {
    ScrollFrame f;
    f.centred = true;
    for (int i = 0; i < 3; ++i) f.draw(std::nullopt);
    // Row 1 ends at little more than 60 of the 100 shown. A row in view stays where it is, even
    // though it is not in the middle.
    f.draw(1);
    EXPECT_FALSE(f.redraw.has_value()) << "row 1 is in view already";
    f.draw(6);
    EXPECT_TRUE(f.redraw.has_value());
    f.draw(6);
    EXPECT_TRUE(f.shows(6));
    // Row 6 has its middle at 195 plus spacing and the region's is at 50, so a scroll of about 145
    // is needed. That is less than the 200 or so available, so the end of the list does not get in
    // the way.
    EXPECT_NEAR(f.rows[6].center().y, f.region.center().y, 2.0f);
    f.draw(6);
    EXPECT_FALSE(f.redraw.has_value());
}

}  // namespace
}  // namespace tv::kit
