/*
 * Drives the application's menu bar through a small harness that draws it alone, feeds it key and
 * pointer events, and gathers the actions its rows queue. The tests rebuild widget ids by chaining
 * strings, so they can ask for a title, popup or row directly. Focus, open popups and queued
 * actions carry over from frame to frame, so many tests draw further frames before they read a
 * result. The cases cover texts by language, enabled and checked rows, hosted against desktop
 * contents, keyboard travel and menu width. The last case runs a bare context instead of the
 * harness.
 */
#include "../../kit/fields_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/popup_area.hpp"
#include "ui/menus/global_shortcuts.hpp"
#include "ui/menus/menu_bar.hpp"

#include "kit/imgui_bridge.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::test::click_at;
using kit::test::press;
using kit::test::release;
namespace a = app::actions;

// Root of the id chain used by the helpers below. These strings have to match the ones the menu
// code uses; a mismatch still compiles, but lookups then miss their widget.
const kit::Id bar_panel = kit::root_id("zelko-root-panel");
kit::Id title(std::string_view name) { return bar_panel.with("zelko-menu-button").with(name); }
kit::Id popup(std::string_view name) { return title(name).with("popup"); }
// A row hangs off the popup's inner panel, not off the popup id itself, hence the extra pairing
// step. The label is the full shown text, ellipsis included.
kit::Id row(std::string_view menu, std::string_view label) {
    return kit::id_from_pair(popup(menu), "panel").with("zelko-menu-row").with(label);
}

// The app's menu bar drawn alone, its actions gathered over the frames.
struct Bar : kit::test::FieldFrame {
    MenuBarInputs inputs;
    app::UiState view;
    // The harness only appends here. A test that checks a second step on the same Bar has to clear
    // it first or expect the earlier actions as well.
    std::vector<app::Action> queued;
    // Assigned to the inputs at the start of every show, so tests change this list and not
    // inputs.rig_entries, which would be overwritten.
    std::vector<app::RigListEntry> rigs;
    int update_rows = 0;
    // Off by default, so a key press reaches the menus alone. When set, the global shortcuts run
    // in the same frame as the bar.
    bool with_shortcuts = false;

    // The hook captures this, so a copy of a Bar would go on counting into the original. The tests
    // build each Bar in place and never copy it.
    Bar() { inputs.update_row = [this](kit::Ui&) { ++update_rows; return false; }; }
    // Runs one frame. The action list is local to the draw callback and is appended to queued at
    // its end, while view outlives the frame, so a tab chosen in one frame is seen by the next.
    kit::FrameOutput show(std::vector<kit::InputEvent> events = {}) {
        inputs.rig_entries = rigs;
        return step(std::move(events), [&](kit::Ui& ui) {
            app::FrameActions frame;
            draw_menu_bar(ui, inputs, frame, view);
            // Runs after the bar and receives the list the rows have already written to, so a row
            // and a shortcut firing in one frame meet in the same list.
            if (with_shortcuts)
                handle_global_shortcuts(ui.context(), inputs.hosted, inputs.can_undo, inputs.can_redo, view, frame);
            queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
        });
    }
    // Press and release go into separate frames, so one call costs two frames and the key is up
    // again before the next one is sent.
    void key(Key k) {
        show({press(k)});
        show({release(k)});
    }
    void language(kit::Language l) { kit::write_active_language(kit.context(), l); }
    std::optional<kit::Id> focus() { return kit.context().focused_id(); }
    bool open(std::string_view menu) { return kit::popup_is_open(kit.context(), popup(menu)); }
    // One frame is drawn before the request so that the title exists, and one after it so that the
    // bar has been drawn with the focus in place.
    void focus_title(std::string_view name) {
        show();
        kit.context().request_focus(title(name));
        show();
    }
    // Opens a menu from the keyboard. The key also picks the row that gets the focus: ArrowDown
    // lands on the first enabled row, ArrowUp on the last.
    void open_with(std::string_view name, Key k = Key::ArrowDown) {
        focus_title(name);
        key(k);
        show();
    }
    // A pointer click on the painted label, over two frames.
    bool click_text(std::string_view text) {
        show();
        const auto t = text_painted(text);
        // False means the text was not painted at all. True says only that a click was sent, which
        // also holds for a disabled row, so callers check queued for the effect.
        if (!t) return false;
        // The offset moves from the text's corner into the row: text painted at (10, 20) is
        // clicked at (14, 26).
        const kit::Vec2 at{t->at.x + 4.0f, t->at.y + 6.0f};
        show({kit::PointerMoved{at}, click_at(at, true)});
        show({click_at(at, false)});
        show();
        return true;
    }
    // Rows come in the order keyboard travel recorded them. A menu without a record gives an empty
    // list, so check the size before indexing.
    std::vector<kit::MenuNavItem> rows_of(std::string_view menu) {
        const auto nav = kit::read_menu_navigation(kit.context(), popup(menu));
        return nav ? nav->items : std::vector<kit::MenuNavItem>{};
    }
};

// German and Russian are expected to show the English words, and both Chinese settings the same
// simplified strings, the traditional one included.
TEST(UiMenuBar, EveryLanguageButChineseShowsEnglishAndRigNamesStayAsStored) {
    struct Case {
        kit::Language language;
        std::vector<std::string> titles;
        std::string save_row;
    } cases[] = {
        {kit::Language::German, {"Rig", "Edit", "View", "Help"}, "Save rig…"},
        {kit::Language::Russian, {"Rig", "Edit", "View", "Help"}, "Save rig…"},
        {kit::Language::ChineseTraditional, {"音色", "编辑", "视图", "帮助"}, "保存音色…"},
        {kit::Language::ChineseSimplified, {"音色", "编辑", "视图", "帮助"}, "保存音色…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kit::language_code(c.language)));
        Bar b;
        // Set before the first frame because the ids contain the shown titles: titles[0] is both
        // an expected text and the key by which open_with finds the menu.
        b.language(c.language);
        // Hosted, so that the Rig menu lists the stored rigs by name.
        b.inputs.hosted = true;
        b.rigs = {{"Crystal Studio Clean", app::rig_bank_factory}, {"Мой звук", app::rig_bank_user}};
        b.show();
        for (const std::string& t : c.titles) EXPECT_TRUE(b.text_painted(t)) << t;
        b.open_with(c.titles[0]);
        EXPECT_TRUE(b.text_painted(c.save_row));
        EXPECT_TRUE(b.text_painted("Crystal Studio Clean"));
        EXPECT_TRUE(b.text_painted("Мой звук"));
    }
}

TEST(UiMenuBar, UndoAndRedoFollowTheHistory) {
    // Undo and redo are both unavailable on fresh inputs, so the two rows start out disabled.
    Bar b;
    b.open_with("Edit");
    ASSERT_TRUE(b.open("Edit"));
    ASSERT_TRUE(b.node(row("Edit", "Undo")));
    EXPECT_FALSE(b.node(row("Edit", "Undo"))->enabled);
    EXPECT_FALSE(b.node(row("Edit", "Redo"))->enabled);
    // The click reports true because a disabled label is still painted; the empty queue below is
    // what shows that it did nothing.
    EXPECT_TRUE(b.click_text("Undo"));
    EXPECT_TRUE(b.queued.empty()) << "a disabled row queues nothing";
    // Closes the menu, so that the part below opens it afresh with the changed inputs.
    b.key(Key::Escape);

    // After one undo: the redo list holds an entry.
    b.inputs.can_undo = false;
    b.inputs.can_redo = true;
    b.open_with("Edit");
    EXPECT_TRUE(b.click_text("Redo"));
    ASSERT_EQ(b.queued.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<a::Redo>(b.queued[0]));
}

// The row is present in both cases; only its enabled flag and its effect depend on whether a user
// rig is live. The quotes in the second name must reach the action unchanged.
TEST(UiMenuBar, DeleteThisRigOnlyForTheLiveUserRig) {
    struct Case {
        std::optional<std::string> user_rig;
        std::vector<app::Action> want;
    } cases[] = {
        {std::nullopt, {}},
        {std::string("Night \"Drive\""), {a::RequestDeleteRig{"Night \"Drive\""}}},
    };
    for (const Case& c : cases) {
        Bar b;
        b.inputs.current_user_rig = c.user_rig;
        b.open_with("Rig");
        const auto node = b.node(row("Rig", "Delete this rig"));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->enabled, c.user_rig.has_value());
        EXPECT_TRUE(b.click_text("Delete this rig"));
        EXPECT_EQ(b.queued, c.want);
    }
}

TEST(UiMenuBar, RowsQueueTheirActions) {
    struct Case {
        std::string_view menu;
        std::string_view label;
        app::Action want;
    } cases[] = {
        {"Rig", "Save rig…", a::BeginSave{}},
        {"Rig", "Import preset…", a::ImportRig{}},
        {"Rig", "Export preset…", a::ExportRig{}},
        {"Rig", "Export VST3 plug-in…", a::ExportPlugin{}},
        {"Rig", "Load Cabinet IR (.wav)…", a::LoadCabinetIr{}},
        {"Rig", "Open preset folder", a::OpenPresetFolder{}},
        {"Rig", "Quit", a::Quit{}},
        {"Edit", "Toggle A/B Compare", a::SwapSlots{}},
        {"Edit", "Copy Active to Other Slot", a::CopyToOtherSlot{}},
        {"Edit", "Reset Guitar Rig", a::ResetChain{}},
        {"Edit", "Bypass", a::ToggleBypass{}},
        {"View", "Settings…", a::ShowSettings{true}},
        {"Help", "About Tessarvolind", a::ShowAbout{true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        // A new Bar for each row keeps the queue down to what this one click produced.
        Bar b;
        b.open_with(c.menu);
        EXPECT_TRUE(b.click_text(c.label));
        // Compares the whole list, so a row that queues its action twice, or adds a second one,
        // fails as well.
        EXPECT_EQ(b.queued, std::vector<app::Action>{c.want});
    }
}

TEST(UiMenuBar, ViewRowsCheckTheirStateAndTabRowsQueueNothing) {
    Bar b;
    b.inputs.settings_open = true;
    b.open_with("View");
    const auto settings = b.node(row("View", "Settings…"));
    ASSERT_TRUE(settings);
    // The mark has three values: true is a checked row, while the tab that is not showing reports
    // nullopt and not false.
    EXPECT_EQ(settings->selected, true);
    EXPECT_EQ(b.node(row("View", "Rigs"))->selected, true);
    EXPECT_EQ(b.node(row("View", "Modules"))->selected, std::nullopt);
    EXPECT_TRUE(b.click_text("Settings…"));
    // A checked row asks for the opposite of its state: with settings open the action carries
    // false, while in the table of the test above, with them closed, it carries true.
    EXPECT_EQ(b.queued, std::vector<app::Action>{a::ShowSettings{false}});

    // Without this the ShowSettings action from above would still be queued and break the final
    // check for an empty queue.
    b.queued.clear();
    b.open_with("View");
    // Choosing the tab that is already showing must leave it showing, not toggle it.
    EXPECT_TRUE(b.click_text("Rigs"));
    EXPECT_FALSE(b.view.modules_tab);
    b.open_with("View");
    EXPECT_TRUE(b.click_text("Modules"));
    EXPECT_TRUE(b.view.modules_tab);
    EXPECT_TRUE(b.queued.empty()) << "the tab rows change the view state only";
}

// Hosted rows are missing, not merely disabled, so the checks look for the painted text and not
// for an enabled flag.
TEST(UiMenuBar, HostedMenusDropTheDesktopRowsAndListTheRigs) {
    Bar b;
    b.inputs.hosted = true;
    b.rigs = {{"Crystal Studio Clean", app::rig_bank_factory}, {"Crystal Studio Clean", app::rig_bank_user},
              {"Zed", app::rig_bank_user}};
    b.open_with("Edit");
    EXPECT_FALSE(b.text_painted("Undo"));
    EXPECT_FALSE(b.text_painted("Redo"));
    EXPECT_TRUE(b.text_painted("Bypass"));
    EXPECT_FALSE(b.text_painted("Space")) << "no key hint in the plug-in";
    b.key(Key::Escape);

    b.open_with("Rig");
    EXPECT_FALSE(b.text_painted("Quit"));
    EXPECT_FALSE(b.text_painted("Export VST3 plug-in…")) << "the plug-in exports no bundle of itself";
    const std::vector<kit::MenuNavItem> rows = b.rows_of("Rig");
    // Six fixed rows at indices 0 to 5, ending with the preset folder, then the three rigs at 6 to
    // 8 in the order given above.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[5].id, row("Rig", "Open preset folder"));
    EXPECT_NE(rows[6].id, rows[7].id) << "a user rig sharing a factory name is a row of its own";
    // The user twin queues its own bank.
    b.key(Key::End);
    // End lands on "Zed" at index 8 and one step up on index 7, the user rig that shares its name
    // with the factory one at 6. The bank in the queued action tells the two apart.
    b.key(Key::ArrowUp);
    b.key(Key::Enter);
    b.show();
    const std::vector<app::Action> want{a::LoadRig{{"Crystal Studio Clean", app::rig_bank_user}}};
    EXPECT_EQ(b.queued, want);

    // With no rigs the list ends at the fixed rows, so the preset folder becomes the last one.
    b.rigs.clear();
    b.open_with("Rig");
    const std::vector<kit::MenuNavItem> short_rows = b.rows_of("Rig");
    ASSERT_FALSE(short_rows.empty());
    EXPECT_EQ(short_rows.back().id, row("Rig", "Open preset folder"));
    b.key(Key::Escape);

    b.open_with("Help");
    // The count runs from the construction of this Bar, so zero means no frame of the whole test
    // called the hook.
    EXPECT_EQ(b.update_rows, 0) << "the plug-in's Help menu has no updater row";
    EXPECT_EQ(b.rows_of("Help").size(), 1u);
}

TEST(UiMenuBar, DesktopHelpDrawsTheUpdaterRowFirst) {
    Bar b;
    int order = 0;
    // Stays at -1 when the hook is not called, so the check for 0 below cannot pass by default.
    int update_at = -1;
    b.inputs.update_row = [&](kit::Ui& ui) {
        // Reads how many rows the open menu has recorded at the moment of the call; 0 means the
        // About row has not been added yet. The record is dereferenced unchecked, so it must exist
        // before the hook runs.
        update_at = static_cast<int>(kit::read_menu_navigation(ui.context(), popup("Help"))->items.size());
        ++order;
        // True here, unlike the harness's own hook, so that the empty queue below shows that even
        // a true result queues nothing.
        return true;
    };
    b.open_with("Help");
    EXPECT_GT(order, 0);
    EXPECT_EQ(update_at, 0) << "before the About row";
    EXPECT_TRUE(b.queued.empty()) << "its result is not used";
}

TEST(UiMenuBar, BypassRowAndSpaceInOneFrameToggleOnce) {
    Bar b;
    b.with_shortcuts = true;
    b.open_with("Edit");
    // The click is built by hand because the Space press has to share a frame with the pointer
    // release, which click_text cannot do.
    const auto t = b.text_painted("Bypass");
    ASSERT_TRUE(t);
    const kit::Vec2 at{t->at.x + 4.0f, t->at.y + 6.0f};
    b.show({kit::PointerMoved{at}, click_at(at, true)});
    // Both the row and the shortcut ask for a bypass toggle in this frame. Two toggles would
    // cancel each other out, so only one may be queued.
    b.show({click_at(at, false), press(Key::Space)});
    b.show({release(Key::Space)});
    EXPECT_EQ(std::count_if(b.queued.begin(), b.queued.end(),
                            [](const app::Action& x) { return std::holds_alternative<a::ToggleBypass>(x); }),
              1);
}

// Opening from the title must put the focus on a row that can be used: Edit skips the two disabled
// rows at its top, and ArrowUp starts from the bottom.
TEST(UiMenuNavigation, OpeningKeysFocusTheFirstOrLastEnabledRow) {
    struct Case {
        std::string_view menu;
        Key key;
        std::string_view want;
    } cases[] = {
        {"Edit", Key::ArrowDown, "Toggle A/B Compare"},  // Undo and Redo disabled on a fresh history
        {"Rig", Key::ArrowUp, "Quit"},
        {"Rig", Key::Enter, "Save rig…"},
        {"Help", Key::Space, "About Tessarvolind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.want));
        Bar b;
        b.open_with(c.menu, c.key);
        EXPECT_TRUE(b.open(c.menu));
        EXPECT_EQ(b.focus(), row(c.menu, c.want));
    }
}

TEST(UiMenuNavigation, RowsWrapAndTheBarWrapsAtItsEnds) {
    struct Case {
        const char* what;
        std::string_view menu;
        std::vector<Key> keys;
        std::string_view want_menu;
        std::string_view want_row;
    } cases[] = {
        {"down from the last row", "Rig", {Key::End, Key::ArrowDown}, "Rig", "Save rig…"},
        {"up from the first row", "Rig", {Key::ArrowUp}, "Rig", "Quit"},
        {"home after end", "Rig", {Key::End, Key::Home}, "Rig", "Save rig…"},
        {"up from the first enabled Edit row", "Edit", {Key::ArrowUp}, "Edit", "Bypass"},
        {"right from Help", "Help", {Key::ArrowRight}, "Rig", "Save rig…"},
        {"left from Rig", "Rig", {Key::ArrowLeft}, "Help", "About Tessarvolind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bar b;
        // ArrowDown puts the focus on the first enabled row, so a lone ArrowUp in the table
        // already wraps. In Edit it passes over the disabled Redo and Undo and ends on "Bypass".
        b.open_with(c.menu);
        for (Key k : c.keys) b.key(k);
        // Moving sideways closes one menu and opens its neighbour, so two more frames are drawn
        // before the popup and the focus are read.
        b.show();
        b.show();
        EXPECT_TRUE(b.open(c.want_menu));
        // Skipped when the keys wrap inside one menu, since that menu has to stay open.
        if (c.want_menu != c.menu) EXPECT_FALSE(b.open(c.menu));
        EXPECT_EQ(b.focus(), row(c.want_menu, c.want_row));
    }
}

TEST(UiMenuNavigation, EscapeLeavesFocusOnTheTitleAndASecondDoesNotReopen) {
    Bar b;
    b.open_with("View");
    b.key(Key::Escape);
    b.show();
    EXPECT_FALSE(b.open("View"));
    EXPECT_EQ(b.focus(), title("View"));
    // The focus now rests on the title, whose opening keys are the arrows, Enter and Space; Escape
    // must not count as one of them.
    b.key(Key::Escape);
    b.show();
    EXPECT_FALSE(b.open("View"));
    EXPECT_TRUE(b.queued.empty());
}

TEST(UiMenuNavigation, MenusAreLaidOutAgainAtTheirWidestRowNeverBelowTheMinimum) {
    for (const kit::Language language : {kit::Language::English, kit::Language::ChineseSimplified}) {
        SCOPED_TRACE(std::string(kit::language_code(language)));
        Bar b;
        b.language(language);
        // The ids follow the shown title, so the Chinese run has to look the menu up by its
        // Chinese name.
        const std::string_view rig = language == kit::Language::English ? "Rig" : "音色";
        b.inputs.hosted = true;
        b.open_with(rig);
        const kit::Id menu = title(rig).with("popup");
        // Width with no rigs listed, the baseline for the growth below and never under the
        // minimum.
        const float narrow = kit::menu_nav_width(b.kit.context(), menu);
        EXPECT_GE(narrow, kit::menu_min_width);
        // A row wider than the others appears in an ordinary frame: the width grows in
        // that frame's record and another frame is asked for at once.
        b.rigs = {{"A rig whose name is far wider than every other row of this menu", app::rig_bank_user}};
        const kit::FrameOutput grown = b.show();
        const float wide = kit::menu_nav_width(b.kit.context(), menu);
        // The margin of 40 makes sure the long name caused the growth, not a rounding difference.
        EXPECT_GT(wide, narrow + 40.0f);
        ASSERT_TRUE(grown.redraw_after);
        EXPECT_EQ(*grown.redraw_after, 0.0);
        b.show();
        EXPECT_FLOAT_EQ(kit::menu_nav_width(b.kit.context(), menu), wide) << "settled";
        b.rigs.clear();
        // Two frames are drawn without the long row before the width is read, so the narrower
        // measure has time to take hold.
        b.show();
        b.show();
        EXPECT_GE(kit::menu_nav_width(b.kit.context(), menu), kit::menu_min_width);
        EXPECT_LT(kit::menu_nav_width(b.kit.context(), menu), wide) << "shrinks back";
    }
}

// In the toolkit's sizing pass (a context's first frame) a menu that must grow throws the
// pass away and lays itself out again within the same frame.
TEST(UiMenuNavigation, TheSizingPassLaysAGrowingMenuOutAgainInTheSameFrame) {
    kit::Context context;
    kit::edit_style_and_fonts(context, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Called for its side effect of building the font atlas, without which text cannot be
        // measured; the pixels and sizes are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    });
    kit::write_active_language(context, kit::Language::ChineseSimplified);
    const kit::Id zh_popup = title("音色").with("popup");
    // Opened through its state and not by a key, because the menu must already be open in the
    // context's first frame.
    kit::set_popup_open(context, zh_popup, true);
    const std::vector<app::RigListEntry> rigs{{"一个名字很长很长的音色，比菜单里的每一行都宽得多得多得多", app::rig_bank_user}};
    MenuBarInputs inputs;
    inputs.hosted = true;
    inputs.rig_entries = rigs;
    app::UiState view;
    kit::FrameInput input;
    input.time = 1.0;
    input.viewport.size = {800.0f, 600.0f};
    const kit::FrameOutput first = context.run_frame(std::move(input), [&](kit::Context& ctx) {
        kit::Ui ui(ctx);
        app::FrameActions actions;
        draw_menu_bar(ui, inputs, actions, view);
    });
    // The first pass finds the row wider than the menu and is discarded for the reason checked
    // below; the second lays the menu out at the new width.
    EXPECT_EQ(first.passes, 2);
    EXPECT_NE(std::find(first.discard_reasons.begin(), first.discard_reasons.end(), "align menu row widths"),
              first.discard_reasons.end());
    EXPECT_GT(kit::menu_nav_width(context, zh_popup), kit::menu_min_width);
}

}  // namespace
}  // namespace tv::ui
