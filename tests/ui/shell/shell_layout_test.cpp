/*
 * Checks how the shell shares its width between side column, rack page and right rail, and how
 * pointer and keyboard act on it. The first two tests call the layout functions with plain
 * numbers; the others draw the shell through the fixture at a viewport set beforehand. A drawn
 * test reads rectangles and queued actions from the returned DrawnShell, and stored results such
 * as split widths from app. Where the effect of a queued action matters, the test passes it to
 * apply_actions itself.
 */
#include "shell_fixture.hpp"

#include "app/actions/action_dispatcher.hpp"
#include "kit/ids.hpp"
#include "ui/shell/shell_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::ui {
namespace {

using test::DrawnShell;

// The id has to be derived as the split widget derives it, since rectangles are looked up by id. A
// wrong id would make a "not sensed" check pass on its own, which is why both handles are also
// expected to be present at other sizes.
kit::Id split_handle(kit::Id split) { return kit::id_with_index(split, 0).with("handle"); }
const kit::Id left_handle = split_handle(left_split_id);
const kit::Id right_handle = split_handle(right_split_id);

// Both sides of a limit are tested: 900 and 899 for the wide layout on the desktop, 1020 and 1019
// for it when hosted, 760 and 759 for the hosted side column. The desktop still has its side
// column at 500.
TEST(UiShellLayout, WideFromNinetyAndSideColumnByEdition) {
    struct Case {
        float width;
        bool hosted;
        bool wide;
        bool side;
    } cases[] = {
        {900.0f, false, true, true},   {899.0f, false, false, true},  {1019.0f, true, false, true},
        {1020.0f, true, true, true},   {760.0f, true, false, true},   {759.0f, true, false, false},
        {700.0f, true, false, false},  {500.0f, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.hosted ? " hosted" : " desktop"));
        const CentralLayout layout = central_layout(c.width, c.hosted);
        EXPECT_EQ(layout.wide, c.wide);
        EXPECT_EQ(layout.show_side, c.side);
    }
}

// The fixed share applies while the room is below 606, which is the left pane's least width of 186
// plus the 420 kept for the other pane. With more room, the wanted width is held between those two
// limits.
TEST(UiShellLayout, SplitWidthsFromTheRoomAfterTheHandle) {
    // The room is the area less the 8-point handle: a 508-point area leaves 500, where
    // the fixed pane gets 500 x 186 / 606; a 500-point area leaves 492.
    EXPECT_NEAR(split_pane_width(left_split, 236.0f, 508.0f), 153.5f, 0.05f);
    EXPECT_NEAR(split_pane_width(left_split, 400.0f, 508.0f), 153.5f, 0.05f) << "and cannot be widened";
    // 492 x 186 / 606 is about 151.0.
    EXPECT_NEAR(split_pane_width(left_split, 236.0f, 500.0f), 151.0f, 0.05f);
    // A width that is not finite gives the split's default, 236 or 240, and is not clamped:
    // infinity held to the limit would give 900 - 8 - 320 = 572 here.
    EXPECT_FLOAT_EQ(split_pane_width(left_split, NAN, 1180.0f), 236.0f);
    EXPECT_FLOAT_EQ(split_pane_width(right_split, INFINITY, 900.0f), 240.0f);
    // The upper limit is 1180 - 8 - 420 = 752, and the next line's lower limit is 186.
    EXPECT_FLOAT_EQ(split_pane_width(left_split, 5000.0f, 1180.0f), 1180.0f - 8.0f - 420.0f);
    EXPECT_FLOAT_EQ(split_pane_width(left_split, 10.0f, 1180.0f), 186.0f);
    EXPECT_FLOAT_EQ(split_pane_width(right_split, 5000.0f, 900.0f), 900.0f - 8.0f - 320.0f);
}

// Adds nothing to the base; it names the suite, and members such as kit and app are inherited.
class UiShell : public test::ShellFixture {};

TEST_F(UiShell, TheRightRailShowsFromACentralWidthOf900) {
    kit.viewport = {900.0f, 700.0f};
    EXPECT_TRUE(settle().sensed(right_handle)) << "900 points: the right rail beside the rack page";
    kit.viewport = {899.0f, 700.0f};
    const DrawnShell narrow = settle();
    EXPECT_FALSE(narrow.sensed(right_handle)) << "899 points: the rack page alone";
    EXPECT_TRUE(narrow.sensed(left_handle)) << "the side column stays on the desktop";
}

TEST_F(UiShell, NotFiniteStoredWidthsShowTheDefaultsAndAreWrittenBack) {
    kit.viewport = {1180.0f, 760.0f};
    // Both stored widths are spoilt before the first frame, so the finite values read afterwards
    // can only have been written while drawing.
    app->ui.left_split_width = NAN;
    app->ui.right_split_width = NAN;
    const DrawnShell drawn = settle();
    EXPECT_FLOAT_EQ(app->ui.left_split_width, 236.0f);
    EXPECT_FLOAT_EQ(app->ui.right_split_width, 240.0f);
    const std::optional<kit::Rect> handle = drawn.rect_of(left_handle);
    ASSERT_TRUE(handle);
    EXPECT_FLOAT_EQ(handle->min.x, 236.0f) << "the side pane is 236 wide from the window's left edge";
}

TEST_F(UiShell, DraggingTheLeftHandleFarRightStopsWhereTheOtherPaneKeeps420) {
    kit.viewport = {1180.0f, 760.0f};
    const DrawnShell first = settle();
    const std::optional<kit::Rect> handle = first.rect_of(left_handle);
    ASSERT_TRUE(handle);
    const kit::Vec2 grip{handle->center().x, handle->center().y};
    // The pointer reaches the handle in a frame before the press, and press, moves and release
    // each get a frame of their own, so the drag runs as it would by hand.
    draw({kit::PointerMoved{grip}});
    draw({kit::test::click_at(grip, true)});
    draw({kit::PointerMoved{{grip.x + 400.0f, grip.y}}});
    // Without the limit this would ask for a pane over 1100 points wide; the drag has to end at
    // 752, which leaves the other pane its 420.
    draw({kit::PointerMoved{{1175.0f, grip.y}}});
    draw({kit::test::click_at({1175.0f, grip.y}, false)});
    EXPECT_FLOAT_EQ(app->ui.left_split_width, 1180.0f - 8.0f - 420.0f);
}

TEST_F(UiShell, ANarrowAreaGivesTheFixedShareWhichDraggingCannotChange) {
    kit.viewport = {508.0f, 600.0f};
    const DrawnShell first = settle();
    // Drawing alone has already replaced the stored default with the share of the 500-point room,
    // so the drag below starts from 153.5.
    EXPECT_NEAR(app->ui.left_split_width, 153.5f, 0.05f);
    const std::optional<kit::Rect> handle = first.rect_of(left_handle);
    ASSERT_TRUE(handle);
    const kit::Vec2 grip = handle->center();
    draw({kit::PointerMoved{grip}});
    draw({kit::test::click_at(grip, true)});
    draw({kit::PointerMoved{{grip.x + 100.0f, grip.y}}});
    draw({kit::test::click_at({grip.x + 100.0f, grip.y}, false)});
    // Draws again after the release, so that a width changed late in the drag would show in the
    // stored value.
    settle();
    EXPECT_NEAR(app->ui.left_split_width, 153.5f, 0.05f);
}

TEST_F(UiShell, HostedAt700ThereIsNoSideColumnRailWindowControlsOrTuner) {
    kit.viewport = {700.0f, 600.0f};
    // The flag stays set through the hosted and desktop frames below, so the tuner is asked for in
    // both and the editor has to leave it out.
    app->ui.tuner_open = true;
    // Changes the view handed to the shell and not the app state, so a later settle() without it
    // draws the desktop again.
    const auto hosted = [](app::AppView& v) { v.hosted = true; };
    const DrawnShell drawn = settle(hosted);
    EXPECT_FALSE(drawn.sensed(left_handle));
    EXPECT_FALSE(drawn.sensed(right_handle));
    EXPECT_FALSE(drawn.sensed(kit::root_id("zenvik-window-controls")));
    const DrawnShell desktop = settle();
    EXPECT_TRUE(desktop.sensed(kit::root_id("zenvik-window-controls")));
    // The tuner modal, open on the desktop, never shows in the editor.
    std::size_t desktop_ids = desktop.rects.size();
    std::size_t hosted_ids = settle(hosted).rects.size();
    // Closing the tuner gives the desktop count without its widgets. Comparing it with the count
    // taken while open proves that the open tuner really was drawn.
    app->ui.tuner_open = false;
    const std::size_t desktop_closed = settle().rects.size();
    EXPECT_GT(desktop_ids, desktop_closed) << "the open tuner adds its widgets on the desktop";
    EXPECT_LT(hosted_ids, desktop_ids);
}

TEST_F(UiShell, TheCloseControlQueuesQuitAndWithEditsTheQuitAsksFirst) {
    kit.viewport = {1180.0f, 760.0f};
    // Switching a module off is the edit that makes the rig unsaved.
    app::apply_actions(*app, {app::Action{app::actions::SetModuleEnabled{false, engine::ModuleKind::Gate}}});
    ASSERT_TRUE(app->rig.has_unsaved_edits());
    // The close control is the third of the three at the title row's right end.
    const DrawnShell clicked = click({1180.0f - 12.0f - 55.0f + 6.5f + 42.0f, 22.0f});
    ASSERT_EQ(clicked.count<app::actions::Quit>(), 1);
    // The click only queues Quit. Applying it with unsaved edits leaves quit_confirmed false and
    // stores a pending question in its place.
    app::apply_actions(*app, clicked.actions.actions);
    EXPECT_FALSE(app->quit_confirmed) << "unsaved edits: the window stays";
    ASSERT_TRUE(app->ui.pending.has_value());
    EXPECT_TRUE(std::holds_alternative<app::pending::QuitUnsaved>(*app->ui.pending));
}

TEST_F(UiShell, DeleteThisRigIsOfferedForTheUsersRigEditedOrNot) {
    namespace a = app::actions;
    // Builds the menu inputs anew at each call, so every check sees the rig as it stands after the
    // actions applied before it.
    const auto user_rig = [&] { return menu_bar_inputs(app::app_view(*app), app->ui, {}).current_user_rig; };
    EXPECT_EQ(user_rig(), std::nullopt) << "a factory rig";
    app::apply_actions(*app, {app::Action{a::SaveRigAs{"Mine"}}});
    ASSERT_EQ(app->rig.kind, app::RigKind::User);
    EXPECT_EQ(user_rig(), "Mine");
    app::apply_actions(*app, {app::Action{a::SetModuleEnabled{false, engine::ModuleKind::Gate}}});
    ASSERT_TRUE(app->rig.has_unsaved_edits());
    EXPECT_EQ(user_rig(), "Mine") << "edits leave it the player's rig";
    // The module goes back on first, which undoes the edit above, and the load follows in the same
    // batch.
    app::apply_actions(*app, {app::Action{a::SetModuleEnabled{true, engine::ModuleKind::Gate}}, app::Action{a::LoadRig{app->rig.rig_list.front()}}});
    EXPECT_EQ(user_rig(), std::nullopt) << "a factory rig again";
}

TEST_F(UiShell, AFocusedSideFieldKeepsSpaceFromTheBypass) {
    kit.viewport = {1180.0f, 760.0f};
    settle();
    // Press and release come in one frame, and the count of 1 below shows that the pair toggles
    // once, not twice.
    const auto space = [&] {
        return draw({kit::test::press(kit::Key::Space), kit::test::release(kit::Key::Space)});
    };
    EXPECT_EQ(space().count<app::actions::ToggleBypass>(), 1) << "unfocused, Space toggles the bypass";
    // The rig browser's search field at the side panel's top.
    click({118.0f, 151.0f});
    settle({}, 2);
    const DrawnShell typed = space();
    EXPECT_EQ(typed.count<app::actions::ToggleBypass>(), 0) << "the focused field keeps the Space";
    EXPECT_TRUE(app->ui.text_focus) << "the side panel reports its focused field";
}

TEST_F(UiShell, SpaceAfterAPointerClickStaysTheBypass) {
    kit.viewport = {1180.0f, 760.0f};
    settle();
    const auto space = [&] {
        return draw({kit::test::press(kit::Key::Space), kit::test::release(kit::Key::Space)});
    };
    // The deck's Demo button, at its right end.
    ASSERT_EQ(click({1133.0f, 63.0f}).count<app::actions::ToggleDemoRiff>(), 1);
    settle({}, 2);
    const DrawnShell after_button = space();
    EXPECT_EQ(after_button.count<app::actions::ToggleBypass>(), 1) << "the clicked button took no keyboard focus";
    EXPECT_EQ(after_button.count<app::actions::ToggleDemoRiff>(), 0) << "and Space does not press it again";

    // The search field keeps the Space while it is focused; a click in the rack page's
    // margin takes its focus and gives the Space back to the bypass.
    click({118.0f, 151.0f});
    settle({}, 2);
    EXPECT_EQ(space().count<app::actions::ToggleBypass>(), 0);
    // The left pane and its handle end at 236 + 8 = 244, so x 250 lies 6 points inside the rack
    // page.
    click({250.0f, 500.0f});
    settle({}, 2);
    EXPECT_EQ(space().count<app::actions::ToggleBypass>(), 1);
}

TEST_F(UiShell, TheBrandOpensTheAboutDialog) {
    kit.viewport = {1180.0f, 760.0f};
    const DrawnShell clicked = click({14.0f + 15.0f, 22.0f});
    EXPECT_EQ(clicked.count<app::actions::ShowAbout>(), 1);
}

}  // namespace
}  // namespace tv::ui
