#include "view_frames.hpp"

#include "engine/rigs/rack_state.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/card_header.hpp"
#include "ui/rack/module_card.hpp"
#include "ui/rack/rack_page.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cinttypes>
#include <cstdio>

namespace tv::ui {
namespace {

namespace act = app::actions;
using engine::ModuleKind;
using kit::Rect;
using kit::Vec2;

constexpr float card_h = 60.0f;
constexpr float card_gap = 8.0f;

// The target is the number of other cards whose midpoint the pointer has passed, that is, the
// position after the dragged card is taken out. At y = 341 the midpoints 130, 200 and 340 are
// passed and the card's own 270 does not count, so the target is 3. A target equal to the card's
// own position shows no marker.
TEST(UiRackDropSlot, WhereTheThirdOfFiveCardsLands) {
    std::vector<CardDropTarget> entries;
    // Tops at 100, 170, 240, 310 and 380, 60 high. Markers sit 2.5 above the card that will
    // follow, such as 380 - 2.5 = 377.5, or 2.5 below the last one: 440 + 2.5 = 442.5.
    for (std::uint64_t i = 0; i < 5; ++i)
        entries.push_back({i, static_cast<ModuleKind>(i), Rect::from_size({20, 100 + 70.0f * i}, {300, 60})});
    // Midpoints at 130, 200, 270, 340, 410.
    struct Case {
        float y;
        bool marker;
        float marker_y;
        std::uint64_t target;
    } cases[] = {
        {129, true, 97.5f, 0},   {150, true, 167.5f, 1}, {250, false, 0, 2}, {300, false, 0, 2},
        {339, false, 0, 2},      {341, true, 377.5f, 3}, {409, true, 377.5f, 3}, {410, true, 442.5f, 4},
        {900, true, 442.5f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        const RackDropTarget t = rack_drop_slot(entries, 2, c.y);
        EXPECT_EQ(t.show_marker, c.marker);
        // Without a marker its height means nothing, so the zeros in the table are not compared.
        if (c.marker) EXPECT_FLOAT_EQ(t.marker_y, c.marker_y);
        EXPECT_EQ(t.target, c.target);
        // The edges come from the cards (20 and 20 + 300) and are filled in even when no marker
        // shows.
        EXPECT_EQ(t.left, 20.0f);
        EXPECT_EQ(t.right, 320.0f);
    }
    EXPECT_FALSE(rack_drop_slot(entries, 4, 900).show_marker) << "the last card below the last midpoint";
    // The first card dragged above everything stays at position 0, so there is nothing to mark.
    EXPECT_FALSE(rack_drop_slot(entries, 0, 10).show_marker);
    // With no cards the dragged index comes back unchanged as the target, and the edges are zero.
    const RackDropTarget none = rack_drop_slot({}, 3, 50);
    EXPECT_FALSE(none.show_marker);
    EXPECT_EQ(none.target, 3u);
    EXPECT_EQ(none.left, 0.0f);
    EXPECT_EQ(none.right, 0.0f);
}

// The page with a stand-in card list: one 60-high card per chain module, each with a
// handle along its top-left that starts a drag.
class UiRackPage : public test::ViewFrames {
protected:
    void SetUp() override {
        ViewFrames::SetUp();
        view = [this](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) {
            rack_page_drag_cards(ui, v, app->ui, false, a, [&](kit::Ui& page, const RackCardListInputs& in, app::UiState&,
                                                                std::optional<ModuleKind>& started, std::vector<CardDropTarget>& e,
                                                                app::FrameActions&) {
                list_opacity = in.opacity;
                std::size_t pos = 0;
                for (const ModuleKind kind : v.rig.rack.chain.used()) {
                    // Read before the handle is allocated, because allocating moves the cursor on;
                    // this is the card's top-left corner.
                    const Vec2 at = kit::cursor_position(page);
                    // The id follows the kind and not the position, so a handle keeps its identity
                    // when the chain around it changes.
                    const kit::Allocation handle = kit::allocate(
                        page, kit::root_id("handle").with(std::to_string(engine::kind_index(kind))), {24, card_h},
                        kit::Sense::Click);
                    if (handle.drag_started) started = kind;
                    // Only the handle is allocated; the full 300 wide card exists just as this
                    // rect, which is what the page works out the drop position from.
                    e.push_back({pos++, kind, Rect::from_size(at, {300, card_h})});
                    kit::add_space(page, card_gap);
                }
                // Kept after the frame so that tests can aim at the cards and work out the
                // expected marker height.
                cards = e;
            });
            // Read inside the view, right after the page is drawn, while the draw lists hold this
            // frame's vertices.
            marker = find_marker();
            ghost = ghost_shown();
        };
        // Kind 5, the amp, comes third, so the tests that drag card 2 expect ModuleKind::Amp.
        chain({0, 1, 5, 9, 12});
    }
    // Writes straight to the active rig without an action or a history entry. A test that compares
    // history has to push this state itself.
    void chain(std::initializer_list<std::uint8_t> kinds) {
        std::vector<ModuleKind> list;
        for (std::uint8_t k : kinds) list.push_back(static_cast<ModuleKind>(k));
        app->rig.active.chain = engine::ChainOrder::from_kinds(list);
    }
    // The marker's vertical middle, from the vertices painted in its colour.
    static std::optional<float> find_marker() {
        // The match is exact, so anything else painted in this very colour would shift the result.
        const ImU32 c = kit::to_imgui_color(drop_marker_colour);
        // The bounds start crossed and stay so when no vertex matches, which reads as no marker. A
        // marker from 96.25 to 98.75 gives 97.5.
        float lo = 1e9f, hi = -1e9f;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.col == c) {
                    lo = std::min(lo, v.pos.y);
                    hi = std::max(hi, v.pos.y);
                }
        if (lo > hi) return std::nullopt;
        return (lo + hi) / 2.0f;
    }
    // Dear ImGui keeps windows from earlier frames in its list, so finding the ghost's window is
    // not enough; Active tells whether it was begun in this frame. The name has to match the one
    // the kit gives its overlays.
    static bool ghost_shown() {
        char name[40];
        std::snprintf(name, sizeof name, "##overlay%016llx", static_cast<unsigned long long>(drag_ghost_id.value()));
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active;
    }
    kit::Id drag_memory_panel() const { return root_ui_panel; }
    // A point inside the 24 by 60 handle. Needs a frame drawn before, since it reads the recorded
    // rects.
    Vec2 handle_of(std::size_t i) const { return {cards[i].rect.min.x + 12, cards[i].rect.min.y + 20}; }
    // Presses the handle of card `i` and moves the pointer to `y`.
    void start_drag(std::size_t i, float y) {
        // The first frame records the cards that handle_of() reads. The pointer then arrives a
        // frame before the press, and the last frame, with no event, leaves marker and ghost as
        // they are while the card is held.
        frame(view);
        frame(view, {kit::PointerMoved{handle_of(i)}});
        frame(view, {kit::test::click_at(handle_of(i), true)});
        frame(view, {kit::PointerMoved{{100, y}}});
        frame(view);
    }
    // The event carries its own position, so pass the y the drag ended at, or the card drops
    // elsewhere.
    void release(float y) { frame(view, {kit::test::click_at({100, y}, false)}); }

public:
    // Public from here on because the case lambdas reach these through a UiRackPage reference,
    // which protected access from a derived test class does not allow.
    float mid(std::size_t i) const { return cards[i].rect.center().y; }

    View view;
    std::vector<CardDropTarget> cards;
    float list_opacity = -1.0f;
    std::optional<float> marker;
    bool ghost = false;
};

// The pointer and marker heights are functions of the fixture, because the rects they use exist
// only after a frame. At mid(3) + 5 the pointer has passed cards 0, 1 and 3, so the amp goes to 3
// with the marker above the fifth card.
TEST_F(UiRackPage, ReleasesQueueTheMoveAtTheDropPosition) {
    struct Case {
        const char* name;
        std::function<float(const UiRackPage&)> y;
        std::uint64_t target;
        std::optional<std::function<float(const UiRackPage&)>> marker;
    };
    const std::vector<Case> cases{
        {"above the first midpoint", [](const UiRackPage& p) { return p.mid(0) - 5; }, 0,
         [](const UiRackPage& p) { return p.cards[0].rect.min.y - 2.5f; }},
        {"between the 4th and 5th midpoints", [](const UiRackPage& p) { return p.mid(3) + 5; }, 3,
         [](const UiRackPage& p) { return p.cards[4].rect.min.y - 2.5f; }},
        {"below the last midpoint", [](const UiRackPage& p) { return p.mid(4) + 5; }, 4,
         [](const UiRackPage& p) { return p.cards[4].rect.max.y + 2.5f; }},
        {"own upper half", [](const UiRackPage& p) { return p.mid(2) - 5; }, 2, std::nullopt},
        {"next card's upper half", [](const UiRackPage& p) { return p.mid(3) - 5; }, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log gathers over frames; clearing it lets a case expect exactly one move.
        log.clear();
        frame(view);
        const float y = c.y(*this);
        start_drag(2, y);
        EXPECT_EQ(dragged_card(kit.context(), drag_memory_panel()), ModuleKind::Amp);
        EXPECT_TRUE(ghost);
        if (c.marker) {
            ASSERT_TRUE(marker);
            EXPECT_NEAR(*marker, (*c.marker)(*this), 0.6f);
        } else {
            EXPECT_FALSE(marker);
        }
        release(y);
        // A release over the card's own place queues a move as well, with target 2; the page does
        // not filter it out.
        const auto moves = logged<act::MoveModule>();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].position, c.target);
        EXPECT_EQ(moves[0].kind, ModuleKind::Amp);
        EXPECT_FALSE(dragged_card(kit.context(), drag_memory_panel()));
        frame(view);
        EXPECT_FALSE(ghost);
    }
}

TEST_F(UiRackPage, AMoveToItsOwnPlaceLeavesRackAndHistoryAlone) {
    // Queued actions now change the app, so the test sees what the move does and not just that it
    // was queued.
    apply = true;
    // The stand-in chain becomes the committed state first.
    app->rig.history.push(app->rig.active, app::EditKey::none());
    frame(view);
    const engine::RackState before = app->rig.active;
    // Counted after the push above, so a further entry could come only from the drag.
    const std::size_t undo = app->rig.history.undo_entries().size();
    start_drag(2, mid(2) - 5);
    release(mid(2) - 5);
    ASSERT_EQ(logged<act::MoveModule>().size(), 1u);
    EXPECT_EQ(app->rig.active.chain, before.chain);
    EXPECT_EQ(app->rig.history.undo_entries().size(), undo);
}

TEST_F(UiRackPage, EscapeCancelsTheDrag) {
    frame(view);
    start_drag(2, mid(0));
    ASSERT_TRUE(dragged_card(kit.context(), drag_memory_panel()));
    // The button is still down here. The later release therefore finds no drag and must not queue
    // a move.
    frame(view, {kit::test::press(kit::Key::Escape)});
    EXPECT_FALSE(dragged_card(kit.context(), drag_memory_panel()));
    release(mid(0));
    EXPECT_TRUE(logged<act::MoveModule>().empty());
}

TEST_F(UiRackPage, ASingleCardShowsTheGhostButNoMarker) {
    chain({5});
    frame(view);
    // Far below its own midpoint, yet with no other card to pass the target stays 0, its own
    // place.
    start_drag(0, mid(0) + 100);
    EXPECT_TRUE(ghost);
    EXPECT_FALSE(marker);
}

TEST_F(UiRackPage, AKindRemovedMidDragShowsNeitherAndTheReleaseOnlyEnds) {
    frame(view);
    start_drag(2, mid(0));
    ASSERT_TRUE(ghost);
    // Takes the dragged kind 5 out while the button is held. The drag is remembered by kind, so
    // card 9, now third, must not take its place.
    chain({0, 1, 9, 12});
    frame(view);
    EXPECT_FALSE(ghost);
    EXPECT_FALSE(marker);
    release(mid(0));
    EXPECT_TRUE(logged<act::MoveModule>().empty());
    EXPECT_FALSE(dragged_card(kit.context(), drag_memory_panel()));
}

TEST_F(UiRackPage, BypassDimsOnlyTheCards) {
    frame(view);
    EXPECT_EQ(list_opacity, 1.0f);
    app->bypass = true;
    frame(view);
    EXPECT_FLOAT_EQ(list_opacity, bypass_dim_opacity(kit::KitTheme::dark_preset()));
    // Guards against a dim value of 1, with which the comparison above would pass without any
    // dimming.
    EXPECT_LT(list_opacity, 1.0f);
}

TEST_F(UiRackPage, TheOutputBlockShowsAboveTheCardsUnlessHosted) {
    // Returns the top of the first card, which moves down by the height of whatever the page draws
    // above the list.
    const auto top_with = [&](bool show_output, bool hosted) {
        const View v = [&, show_output, hosted](kit::Ui& ui, const app::AppView& base, app::FrameActions& a) {
            // The view handed in is const, so the hosted flag is set on a copy for this frame.
            app::AppView shown = base;
            shown.hosted = hosted;
            rack_page_drag_cards(ui, shown, app->ui, show_output, a,
                                 [&](kit::Ui& page, const RackCardListInputs&, app::UiState&, std::optional<ModuleKind>&,
                                     std::vector<CardDropTarget>& e, app::FrameActions&) {
                                     e.push_back({0, ModuleKind::Gate, Rect::from_size(kit::cursor_position(page), {300, card_h})});
                                     cards = e;
                                 });
        };
        for (int i = 0; i < 3; ++i) frame(v);
        return cards.front().rect.min.y;
    };
    const float plain = top_with(false, false);
    EXPECT_GT(top_with(true, false), plain + 100.0f) << "the Output block comes first";
    EXPECT_FLOAT_EQ(top_with(true, true), plain) << "never in the plug-in";
    // The toolbar row and its gap come before either.
    EXPECT_GE(plain, rack_toolbar_height + rack_toolbar_gap);
}

// The page with the real module cards of the default rig: a handle drag of the third card
// to the top of the page moves it first.
class UiRackPageCards : public test::ViewFrames {
protected:
    void SetUp() override {
        ViewFrames::SetUp();
        view = [this](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) {
            // The ids are worked out from the same ui the page draws into, so they match those of
            // the real handles and rect_of() can find them.
            for (std::size_t i = 0; i < 3 && i < v.rig.rack.chain.size(); ++i)
                handles[i] = card_handle_id(module_card_id(ui, v.rig.rack.chain.used()[i]));
            rack_page_drag_cards(ui, v, app->ui, false, a);
        };
    }
    View view;
    // Placeholders until the first frame fills in the real ids.
    std::array<kit::Id, 3> handles{kit::Id::from_hash(1), kit::Id::from_hash(1), kit::Id::from_hash(1)};
};

TEST_F(UiRackPageCards, AHandleDragOfTheThirdCardToTheTopMovesItFirst) {
    app->ui.module_drawer_marks.fill(0);  // shut cards keep the page short
    for (int i = 0; i < 3; ++i) frame(view);
    const std::optional<kit::Rect> first = rect_of(handles[0]);
    const std::optional<kit::Rect> third = rect_of(handles[2]);
    ASSERT_TRUE(first && third);
    const ModuleKind kind = app->rig.active.chain.used()[2];
    const Vec2 at = third->center();
    frame(view, {kit::PointerMoved{at}});
    frame(view, {kit::test::click_at(at, true)});
    EXPECT_EQ(dragged_card(kit.context(), root_ui_panel), kind);
    // One point below the top of the first handle lies in the first card's upper half, hence
    // position 0 below.
    frame(view, {kit::PointerMoved{{at.x, first->min.y + 1}}});
    frame(view);
    frame(view, {kit::test::click_at({at.x, first->min.y + 1}, false)});
    const auto moves = logged<act::MoveModule>();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].position, 0u);
    EXPECT_EQ(moves[0].kind, kind);
    EXPECT_FALSE(dragged_card(kit.context(), root_ui_panel));
}

}  // namespace
}  // namespace tv::ui
