/*
 * Tests the signal chain widget, from its pure drop-target, width and hint functions to whole
 * drags replayed frame by frame. The fixture draws the chain at a fixed place and computes row
 * centres from the same layout, so the tests can aim the pointer without asking the widget where
 * its rows are. Results come back three ways: the response of each frame, the frame output with
 * its tooltip and redraw request, and a temporary "drag" value in the kit context that exists
 * while a row is being dragged.
 */
#include "studio/signal_chain.hpp"

#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "studio_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace tv::studio {
namespace {

using kit::Rect;

// Four rows A..D, 22 high with 8-point connectors between them.
std::array<Rect, 4> four_rows() {
    std::array<Rect, 4> r;
    // The rows span y 40 to 62, 70 to 92, 100 to 122 and 130 to 152, which puts their middles at
    // 51, 81, 111 and 141.
    for (int i = 0; i < 4; ++i) r[i] = {{10, 40.0f + 30.0f * i}, {110, 62.0f + 30.0f * i}};
    return r;
}

// The target is the index the row has once it has been taken out and put back. Dragging A to y 95
// lands it between B and C; with A gone, B moves up to 0, so A ends at 1. A row dragged upwards
// needs no such shift: D at y 66, between A and B, also ends at 1. If the row would end where it
// started, as with A at y 70, there is no marker.
TEST(ChainDropTarget, IndexAfterTheMoveAndMarker) {
    const std::array<Rect, 4> rows = four_rows();
    struct Case {
        const char* what;
        std::size_t dragged;
        float pointer_y;
        std::size_t target;
        bool marker;
    };
    const Case cases[] = {
        {"A above C", 0, 100.0f - 5.0f, 1, true},  // C's middle is at 101
        {"D above B", 3, 71.0f - 5.0f, 1, true},
        {"B below the last row", 1, 200.0f, 3, true},
        {"A on its own slot", 0, 45.0f, 0, false},
        {"A on the slot below", 0, 70.0f, 0, false},
        {"D below the last row", 3, 200.0f, 3, false},
        {"C above A", 2, 20.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DropTarget d = chain_drop_target(rows, c.dragged, c.pointer_y);
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.marker_y.has_value(), c.marker);
    }
    // The marker lies 3.5 points outside the neighbouring row: above C at 96.5, and below the last
    // row at 155.5.
    EXPECT_FLOAT_EQ(*chain_drop_target(rows, 0, 95.0f).marker_y, rows[2].min.y - 3.5f);
    EXPECT_FLOAT_EQ(*chain_drop_target(rows, 1, 200.0f).marker_y, rows[3].max.y + 3.5f);
}

// The width follows the label between a floor of 76 and a ceiling of 112. For the hints, the first
// argument decides whether reordering is mentioned, and a false second one offers to enable the
// row.
TEST(ChainPieces, ChipWidthsAndHints) {
    EXPECT_FLOAT_EQ(endpoint_chip_width("GUITAR IN"), 81.6f);
    EXPECT_FLOAT_EQ(endpoint_chip_width("A VERY LONG INPUT CHIP LABEL"), 112.0f);
    EXPECT_FLOAT_EQ(endpoint_chip_width("IN"), 76.0f);
    EXPECT_NE(chain_hint_template(true, true).find("Drag to reorder"), std::string_view::npos);
    EXPECT_NE(chain_hint_template(true, false).find("Click dot to enable"), std::string_view::npos);
    EXPECT_EQ(chain_hint_template(false, true).find("Drag to reorder"), std::string_view::npos);
    EXPECT_EQ(chain_hint_template(false, false).find("Drag to reorder"), std::string_view::npos);
}

std::vector<ChainNode> nodes() {
    // Chorus is the row whose fifth field is false, so the hint test aims at index 2 to find the
    // text about enabling.
    return {{"Gate", "Noise gate", 11, kit::Color::hex(0x6AD476), true, false},
            {"Drive", "Overdrive", 12, kit::Color::hex(0xF59E0B), true, true},
            {"Chorus", "Chorus", 13, kit::Color::hex(0x60A5FA), false, false},
            {"Delay", "Delay", 14, kit::Color::hex(0xA78BFA), true, false}};
}

// Draws the chain at a fixed place in a 180-point column, returning the rows' rectangles.
class ChainShown : public ::testing::Test {
protected:
    ChainResponse show(std::vector<kit::InputEvent> events = {}) {
        ChainResponse r;
        output_ = test::draw_frame(kit_, theme_, std::move(events), [&](kit::Ui& ui) {
            // Taken from the live style inside the frame, because row_centre needs the spacing
            // that was really used in the layout.
            spacing_ = ImGui::GetStyle().ItemSpacing.y;
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            ImGui::BeginChild("column", ImVec2(180, 500));
            r = chain_.show(ui, rows_);
            ImGui::EndChild();
        });
        return r;
    }
    // Centre of row i as drawn (rows follow a chip and a connector, then 22 + 8 each).
    kit::Vec2 row_centre(std::size_t i) {
        // A negative spacing means nothing has been drawn yet, so one frame is run to measure it.
        // With a spacing of 4, the rows start at 20 + 18 + 4 + 8 + 4 = 54 and repeat every 38
        // points, which puts the centre of row 1 at y 103.
        if (spacing_ < 0.0f) show();
        const float spacing = spacing_;
        const float top = 20.0f + 18.0f + spacing + 8.0f + spacing + static_cast<float>(i) * (22.0f + 8.0f + 2.0f * spacing);
        return {110.0f, top + 11.0f};
    }
    kit::Id chain_id() {
        // A Ui built directly on the context yields the chain's id between frames, which lets the
        // tests read its temporary values.
        kit::Ui probe(kit_.context());
        return chain_.chain_id(probe);
    }
    test::HeadlessKit kit_;
    kit::KitTheme theme_ = kit::KitTheme::dark_preset();
    SignalChain chain_;
    std::vector<ChainNode> rows_ = nodes();
    kit::FrameOutput output_;
    float spacing_ = -1.0f;
};

TEST_F(ChainShown, ClickThenDoubleClickToggles) {
    // 30 points right of the centre keeps the pointer well away from the status dot at the left,
    // which has its own click.
    const kit::Vec2 at{row_centre(1).x + 30.0f, row_centre(1).y};
    show({kit::PointerMoved{at}});
    show({kit::test::click_at(at, true)});
    const ChainResponse first = show({kit::test::click_at(at, false)});
    EXPECT_EQ(first.clicked, std::optional<std::uint64_t>(12));
    EXPECT_FALSE(first.toggled);
    // The second press follows 0.1 seconds after the first click, close enough to count as a
    // double click.
    kit_.time += 0.1;
    const ChainResponse second = show({kit::test::click_at(at, true)});
    const ChainResponse after = show({kit::test::click_at(at, false)});
    // Either the press or the release of the second click may report the toggle; the test accepts
    // both.
    EXPECT_TRUE(second.toggled == std::optional<std::uint64_t>(12) || after.toggled == std::optional<std::uint64_t>(12));
}

TEST_F(ChainShown, StatusDotToggles) {
    // From the centre, 90 points left is the column's edge, then 4 to the row's edge and 10 to the
    // dot, giving x 34.
    const kit::Vec2 dot{row_centre(2).x - 90.0f + 4.0f + 10.0f, row_centre(2).y};
    show({kit::PointerMoved{dot}});
    show({kit::test::click_at(dot, true)});
    const ChainResponse r = show({kit::test::click_at(dot, false)});
    EXPECT_EQ(r.toggled, std::optional<std::uint64_t>(13));
    EXPECT_FALSE(r.clicked);
}



TEST_F(ChainShown, DraggingReordersByTheTargetIndex) {
    chain_.reorderable = true;
    struct Case {
        const char* what;
        std::size_t from;
        float to_y;  // pointer y relative to row `to_row`'s top
        std::size_t to_row;
        std::optional<std::size_t> target;
    };
    const Case cases[] = {
        {"A above C", 0, 2.0f, 2, 1},
        {"D above B", 3, 2.0f, 1, 1},
        {"B below the last row", 1, 60.0f, 3, 3},
        {"A on its own slot", 0, 4.0f, 0, std::nullopt},
        {"A on the slot below", 0, 4.0f, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kit::Vec2 start = row_centre(c.from);
        const float y = row_centre(c.to_row).y - 11.0f + c.to_y;
        show({kit::PointerMoved{start}});
        show({kit::test::click_at(start, true)});
        // The pointer travels in two steps, so the drag is already under way when it reaches the
        // drop position.
        show({kit::PointerMoved{{start.x, (start.y + y) / 2.0f}}});
        const ChainResponse moving = show({kit::PointerMoved{{start.x, y}}});
        // Nothing is reported while the row moves; the reorder appears in the release frame, as
        // the row's id paired with its target index.
        EXPECT_FALSE(moving.reorder);
        EXPECT_TRUE(kit_.context().read_temp<std::uint64_t>(chain_id().with("drag")).has_value());
        const ChainResponse done = show({kit::test::click_at({start.x, y}, false)});
        if (c.target) {
            ASSERT_TRUE(done.reorder);
            EXPECT_EQ(done.reorder->first, rows_[c.from].id);
            EXPECT_EQ(done.reorder->second, *c.target);
        } else {
            EXPECT_FALSE(done.reorder);
        }
        // The drag value must be gone after the release even when the drop changed nothing, or the
        // next case would start inside an old drag.
        EXPECT_FALSE(kit_.context().read_temp<std::uint64_t>(chain_id().with("drag")).has_value());
        show({});
    }
}

TEST_F(ChainShown, EscapeOrLeavingTheWindowCancels) {
    chain_.reorderable = true;
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        const kit::Vec2 start = row_centre(0);
        // This is 2 points below C's top, the same spot that moves A to index 1 in the reorder
        // test, so a missing reorder here can only come from the cancel.
        const float y = row_centre(2).y - 9.0f;
        show({kit::PointerMoved{start}});
        show({kit::test::click_at(start, true)});
        show({kit::PointerMoved{{start.x, y}}});
        if (escape) {
            show({kit::test::press(kit::Key::Escape)});
            EXPECT_FALSE(kit_.context().read_temp<std::uint64_t>(chain_id().with("drag")).has_value());
            EXPECT_FALSE(show({kit::test::click_at({start.x, y}, false)}).reorder);
        } else {
            // The pointer leaves and the button is released within one frame, so the release must
            // not count as a drop even though its position is valid.
            EXPECT_FALSE(show({kit::PointerGone{}, kit::test::click_at({start.x, y}, false), kit::PointerGone{}}).reorder);
        }
        // Lets go of Escape so that the key is not still held when the next pass begins its drag.
        show({kit::test::release(kit::Key::Escape)});
    }
}

TEST_F(ChainShown, HintsFollowReorderable) {
    for (const bool reorderable : {true, false}) {
        SCOPED_TRACE(reorderable);
        chain_.reorderable = reorderable;
        const kit::Vec2 at{row_centre(2).x + 30.0f, row_centre(2).y};
        show({kit::PointerMoved{at}});
        show({});
        // Position 0 means that the tooltip begins with the row's name, with the hints after it.
        EXPECT_EQ(output_.tooltip.find("Chorus"), 0u);
        EXPECT_EQ(output_.tooltip.find("Drag to reorder") != std::string::npos, reorderable);
        EXPECT_NE(output_.tooltip.find("Click dot to enable"), std::string::npos);
        // A press alone starts no drag, nor does moving without reordering.
        show({kit::test::click_at(at, true)});
        EXPECT_FALSE(kit_.context().read_temp<std::uint64_t>(chain_id().with("drag")).has_value());
        show({kit::PointerMoved{{at.x, at.y + 6.0f}}});
        EXPECT_EQ(kit_.context().read_temp<std::uint64_t>(chain_id().with("drag")).has_value(), reorderable);
        show({kit::test::click_at({at.x, at.y + 6.0f}, false)});
    }
}

TEST_F(ChainShown, EmptyChainShowsChipsAndText) {
    rows_.clear();
    chain_.animate = true;
    kit_.context().set_accessibility(true);
    EXPECT_FALSE(show().clicked);
    EXPECT_TRUE(output_.redraw_after.has_value());  // the first connector flows
}

TEST_F(ChainShown, ReducedMotionStopsTheParticlesButKeepsThem) {
    chain_.animate = true;
    theme_.reduce_motion = true;
    bool white = false;
    test::draw_frame(kit_, theme_, {}, [&](kit::Ui& ui) {
        ImGui::BeginChild("column", ImVec2(180, 500));
        const test::DrawCapture c = test::capture_drawing([&](const kit::Painter&) { chain_.show(ui, rows_); });
        // White vertices stand for the particles: reduced motion must still paint them, merely
        // without moving them.
        for (const ImDrawVert& v : c.vertices) white |= test::DrawCapture::kit_color(v) == kit::Color::white();
        ImGui::EndChild();
    });
    EXPECT_TRUE(white);
    test::draw_frame(kit_, theme_, {}, [&](kit::Ui& ui) { chain_.show(ui, rows_); });
    // The frame before this one lets the state settle, and only this frame's output is checked for
    // a redraw request.
    output_ = test::draw_frame(kit_, theme_, {}, [&](kit::Ui& ui) { chain_.show(ui, rows_); });
    EXPECT_FALSE(output_.redraw_after.has_value());
}

TEST(ChainSummaryBadge, NarrowTextWideLabel) {
    test::HeadlessKit kit;
    kit.context().set_accessibility(true);
    kit::FrameOutput out;
    std::string narrow;
    for (int i = 0; i < 2; ++i) {
        out = test::draw_frame(kit, kit::KitTheme::dark_preset(), {}, [&](kit::Ui& ui) {
            ImGui::BeginChild("badge", ImVec2(100, 40));
            chain_summary_badge(ui, 3, 5);
            // The 100-point child is narrower than the wide limit, so the visible text is the
            // short "3/5", while the accessibility label and the tooltip carry the full sentence.
            narrow = chain_summary_text(ui, 3, 5, kit::available_width(ui) >= chain_badge_wide_width);
            ImGui::EndChild();
        });
    }
    EXPECT_EQ(narrow, "3/5");
    bool wide_label = false;
    for (const auto& [id, node] : out.access_nodes) wide_label |= node.label == std::optional<std::string>("3 of 5 active");
    EXPECT_TRUE(wide_label);
    EXPECT_TRUE(out.tooltip.empty());
    out = test::draw_frame(kit, kit::KitTheme::dark_preset(), {kit::PointerMoved{{4, 4}}}, [&](kit::Ui& ui) {
        ImGui::BeginChild("badge", ImVec2(100, 40));
        chain_summary_badge(ui, 3, 5);
        ImGui::EndChild();
    });
    EXPECT_EQ(out.tooltip, "3 of 5 active");
    kit::write_active_language(kit.context(), kit::Language::German);
    // The wide form is requested directly here, so the result depends on the language alone and
    // not on the available width.
    test::draw_frame(kit, kit::KitTheme::dark_preset(), {}, [&](kit::Ui& ui) {
        EXPECT_EQ(chain_summary_text(ui, 3, 5, true), "3 von 5 aktiv");
    });
}

}  // namespace
}  // namespace tv::studio
