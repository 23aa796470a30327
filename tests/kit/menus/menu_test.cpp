/*
 * Plays key presses and pointer moves against a small set of menus and checks which popups are
 * open, where the focus is, and how rows are sized and painted. The Menus fixture draws the same
 * bar in every step; its flags, changed between steps, alter the next frame. Ids are rebuilt from
 * the names the menus use, so a test can address a heading or row directly. Opening, focus and
 * widths often settle a frame after their cause, which is why many tests call show again before
 * checking. The last tests cover frames that are run in more than one pass.
 */
#include "../fields_fixture.hpp"

#include "kit/fields/text_field.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/menus/popup_area.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

namespace tv::kit {
namespace {

using test::click_at;
using test::FieldFrame;
using test::press;

const Id bar = root_id("zelko-root-panel");
// These helpers repeat the id chain of the controls: panel, "zelko-menu-button", heading name,
// "popup". If a step changes in the controls, it must change here too, or the lookups find
// nothing.
Id heading(std::string_view name) { return bar.with("zelko-menu-button").with(name); }
Id popup(std::string_view name) { return heading(name).with("popup"); }
// Takes the id of the popup, not of its heading. The label is part of the chain, so renaming a row
// gives it another id.
Id row(Id menu_popup, std::string_view label) { return id_from_pair(menu_popup, "panel").with("zelko-menu-row").with(label); }
// Recent is a heading button inside Rig's popup: it uses the button step of the bar's headings but
// hangs below the popup's panel, and its own popup is named "submenu".
const Id recent = id_from_pair(popup("Rig"), "panel").with("zelko-menu-button").with("Recent");
const Id recent_popup = recent.with("submenu");

// A bar of Rig, Edit (disabled), View and Help, and a free-standing Tools menu.
struct Menus : FieldFrame {
    bool wide_row = false;
    bool with_field = false;
    bool drop_save = false;
    bool edit_enabled = false;
    int extra_rows = 0;  // "Rig 0", "Rig 1", ... after Save
    std::string field_text;
    float new_row_width = 0.0f;

    void rows_rig(Ui& ui) {
        menu_label("New").show(ui);
        // Reads the size of the last item drawn, so it has to follow the New row directly.
        new_row_width = ImGui::GetItemRectSize().x;
        // A region of its own keeps the disabling to Open; the rows after it are drawn into ui and
        // stay enabled.
        Ui off(ui, {});
        off.set_enabled(false);
        menu_label("Open").show(off);
        menu_heading_button(ui, "Recent", [](Ui& sub) {
            menu_label("Clean").show(sub);
            menu_label("Crunch").show(sub);
        });
        // Save is the last row unless extra rows or the wide row follow, and several tests rely on
        // that.
        if (!drop_save) menu_label("Save").show(ui);
        for (int i = 0; i < extra_rows; ++i) menu_label("Rig " + std::to_string(i)).show(ui);
        if (wide_row) {
            MenuRow w = menu_label("A rather long row label that needs more room than the others");
            w.show(ui);
        }
    }
    void draw(Ui& ui) {
        menu_bar_navigation(ui, [&](Ui& b) {
            menu_heading_button(b, "Rig", [&](Ui& m) { rows_rig(m); });
            menu_heading_button(b, "Edit", [](Ui& m) { menu_label("Undo").show(m); }, edit_enabled);
            menu_heading_button(b, "View", [](Ui& m) {
                menu_label("Zoom").show(m);
                menu_label("Theme").show(m);
            });
            menu_heading_button(b, "Help", [](Ui& m) { menu_label("About").show(m); });
        });
        ImGui::SetCursorScreenPos(ImVec2(500, 10));
        // A different panel id puts Tools outside the bar, so its ids start from free-panel and
        // the bar's navigation does not include it.
        Ui free(ui, {{"zelko-panel-id", root_id("free-panel")}});
        menu_heading_button(free, "Tools", [](Ui& m) {
            menu_label("Tune").show(m);
            menu_label("Tap").show(m);
        });
        if (with_field) {
            ImGui::SetCursorScreenPos(ImVec2(400, 300));
            // The 7 is part of the field's id; the test that focuses the editor builds the same id
            // from bar and 7.
            TextField(7, field_text).show(ui);
        }
    }
    void show(std::vector<InputEvent> events = {}) {
        step(std::move(events), [&](Ui& ui) { draw(ui); });
    }
    // Press and release go into separate frames, so the same key can be pressed afresh by the next
    // call.
    void key(Key k) {
        show({press(k)});
        show({test::release(k)});
    }
    std::optional<Id> focus() { return kit.context().focused_id(); }
    bool open(Id p) { return popup_is_open(kit.context(), p); }
    // Two things must agree: the submenu has a recorded rectangle, and Rig's popup names it as its
    // open item.
    bool submenu_shown() { return kit.context().read_temp<Rect>(recent_popup.with("zelko-popup-rect")).has_value() &&
                                  read_menu_open_item(kit.context(), popup("Rig")) == recent_popup; }
    // The first frame draws the heading so that it exists when focus is requested; the second lets
    // the request take effect.
    void focus_heading(std::string_view name) {
        show();
        kit.context().request_focus(heading(name));
        show();
    }
    void open_rig_with(Key k) {
        focus_heading("Rig");
        key(k);
        show();
    }
    Rect rect_of(Id id) {
        const std::optional<Rect> r = popup_rect(kit.context(), id);
        // An absent popup gives an empty rectangle, which fails the size checks instead of reading
        // an empty optional.
        return r.value_or(Rect{});
    }
};

TEST(KitMenus, NextEnabledItem) {
    const Id a = root_id("a"), b = root_id("b"), c = root_id("c");
    // With b disabled, mode 2 steps from the current item and wraps: a goes on to c, and c back to
    // a. Without a current item it takes the first, or the last when going back. A disabled
    // current item counts as none, so b leads to a and not to c. Mode 0 takes the first enabled
    // item and mode 1 the last.
    const std::vector<MenuNavItem> items{{a, true}, {b, false}, {c, true}};
    struct Case {
        std::optional<Id> current;
        std::uint8_t mode;
        bool back;
        std::optional<Id> expected;
    } cases[] = {
        {a, 2, false, c}, {c, 2, false, a}, {a, 2, true, c}, {std::nullopt, 2, false, a}, {std::nullopt, 2, true, c},
        {b, 2, false, a}, {std::nullopt, 0, false, a}, {std::nullopt, 1, false, c},
    };
    for (const Case& k : cases) EXPECT_EQ(menu_next_enabled_item(items, k.current, k.mode, k.back), k.expected);
    // With nothing enabled the search has to end without a result rather than keep wrapping.
    EXPECT_EQ(menu_next_enabled_item({{a, false}}, a, 2, false), std::nullopt);
}

TEST(KitMenus, OpeningKeysChooseTheFirstFocusedRow) {
    struct Case {
        Key key;
        Id expected;
    } cases[] = {
        {Key::ArrowDown, row(popup("Rig"), "New")},
        {Key::Enter, row(popup("Rig"), "New")},
        {Key::Space, row(popup("Rig"), "New")},
        {Key::ArrowUp, row(popup("Rig"), "Save")},
    };
    // Each key gets a fresh fixture, so focus left by one case cannot help the next. ArrowUp alone
    // lands on the last row.
    for (const Case& c : cases) {
        Menus m;
        m.open_rig_with(c.key);
        EXPECT_TRUE(m.open(popup("Rig"))) << static_cast<int>(c.key);
        EXPECT_EQ(m.focus(), c.expected) << static_cast<int>(c.key);
    }
}

TEST(KitMenus, KeysInsideAnOpenMenu) {
    const Id p = popup("Rig");
    struct Case {
        const char* what;
        std::vector<Key> keys;
        Id expected;
    } cases[] = {
        {"down skips the disabled row", {Key::ArrowDown}, recent},
        {"down wraps from the last", {Key::End, Key::ArrowDown}, row(p, "New")},
        {"up wraps from the first", {Key::ArrowUp}, row(p, "Save")},
        {"end then home", {Key::End, Key::Home}, row(p, "New")},
        {"escape gives focus to the heading", {Key::Escape}, heading("Rig")},
    };
    for (const Case& c : cases) {
        Menus m;
        // Opening with ArrowDown puts the focus on New. The rows are New, Open (disabled), Recent
        // and Save, so one more Down lands on Recent.
        m.open_rig_with(Key::ArrowDown);
        for (Key k : c.keys) m.key(k);
        m.show();
        EXPECT_EQ(m.focus(), c.expected) << c.what;
    }
    Menus m;
    m.open_rig_with(Key::ArrowDown);
    m.key(Key::Escape);
    EXPECT_FALSE(m.open(p));
}

TEST(KitMenus, NoFocusDownTakesTheFirstUpTheLast) {
    for (const bool up : {false, true}) {
        Menus m;
        m.show();
        m.kit.context().request_focus(heading("Rig"));
        m.show();
        // Opened by call and not by key, so no opening key has picked a row; the heading then
        // gives up its focus to reach the state with none at all.
        set_popup_open(m.kit.context(), popup("Rig"), true);
        m.show();
        m.kit.context().surrender_focus(heading("Rig"));
        m.show();
        ASSERT_EQ(m.focus(), std::nullopt);
        m.key(up ? Key::ArrowUp : Key::ArrowDown);
        EXPECT_EQ(m.focus(), up ? row(popup("Rig"), "Save") : row(popup("Rig"), "New"));
    }
}

TEST(KitMenus, SubmenuOpensWithRightAndClosesWithEscapeOrLeft) {
    for (const Key closer : {Key::Escape, Key::ArrowLeft}) {
        Menus m;
        m.open_rig_with(Key::ArrowDown);
        // Moves from New past the disabled Open to Recent, the row that owns the submenu.
        m.key(Key::ArrowDown);
        ASSERT_EQ(m.focus(), recent);
        m.key(Key::ArrowRight);
        m.show();
        EXPECT_TRUE(m.submenu_shown());
        EXPECT_EQ(m.focus(), row(recent_popup, "Clean"));
        m.key(closer);
        m.show();
        EXPECT_FALSE(m.submenu_shown());
        EXPECT_TRUE(m.open(popup("Rig"))) << "only the submenu closes";
        // Focus returns to the row that opened the submenu, so the arrow keys go on from there.
        EXPECT_EQ(m.focus(), recent);
    }
}

TEST(KitMenus, SubmenuClosedByKeysStaysClosedUnderThePointer) {
    Menus m;
    m.open_rig_with(Key::ArrowDown);
    m.key(Key::ArrowDown);
    m.key(Key::ArrowRight);
    m.show();
    ASSERT_TRUE(m.submenu_shown());
    m.key(Key::Escape);
    m.show();
    // The pointer comes to rest on the row.
    const Rect menu = m.rect_of(popup("Rig"));
    // Recent is the third row, and disabled rows take up space too: 6 above the rows, two rows of
    // 30 and 14 into the third make 80 below the menu's top. The same sum puts New at 20.
    const Vec2 on_row{menu.min.x + 40.0f, menu.min.y + 6.0f + 2 * 30.0f + 14.0f};
    // The pointer rests for several frames, so a reopening that came with a delay of a frame or
    // two would show as well.
    m.show({PointerMoved{on_row}});
    m.show();
    m.show();
    EXPECT_FALSE(m.submenu_shown());
    m.key(Key::ArrowRight);
    m.show();
    EXPECT_TRUE(m.submenu_shown()) << "Right opens it again";
    const Vec2 on_new{on_row.x, menu.min.y + 6.0f + 14.0f};
    m.show({PointerMoved{on_new}});
    m.show();
    EXPECT_FALSE(m.submenu_shown()) << "another row under the pointer closes it";
    // This time the submenu was closed by the pointer visiting New and not by a key, so hovering
    // may open it again.
    m.show({PointerMoved{on_row}});
    m.show();
    EXPECT_TRUE(m.submenu_shown()) << "a submenu not closed by keys opens under the pointer";
}

TEST(KitMenus, LeftAndRightMoveAlongTheBarSkippingDisabledHeadings) {
    struct Case {
        const char* what;
        std::string_view from;
        bool in_submenu;
        Key key;
        std::string_view to;
        Id first_row;
    } cases[] = {
        {"right skips the disabled Edit", "Rig", false, Key::ArrowRight, "View", row(popup("View"), "Zoom")},
        {"left wraps to the last", "Rig", false, Key::ArrowLeft, "Help", row(popup("Help"), "About")},
        {"right from a submenu", "Rig", true, Key::ArrowRight, "View", row(popup("View"), "Zoom")},
    };
    for (const Case& c : cases) {
        Menus m;
        m.open_rig_with(Key::ArrowDown);
        // Down reaches Recent and Right opens its submenu with Clean focused. Clean has no submenu
        // of its own, so the next Right goes on to the bar.
        if (c.in_submenu) {
            m.key(Key::ArrowDown);
            m.key(Key::ArrowRight);
            m.show();
            ASSERT_TRUE(m.submenu_shown()) << c.what;
        }
        m.key(c.key);
        // The old menu closes first; the next one opens and focuses its first row in the frames
        // after that.
        m.show();
        m.show();
        EXPECT_FALSE(m.open(popup(c.from))) << c.what;
        EXPECT_TRUE(m.open(popup(c.to))) << c.what;
        EXPECT_EQ(m.focus(), c.first_row) << c.what;
    }
}

TEST(KitMenus, RightOutsideABarDoesNothing) {
    Menus m;
    const Id tools = root_id("free-panel").with("zelko-menu-button").with("Tools");
    m.show();
    m.kit.context().request_focus(tools);
    m.show();
    m.key(Key::ArrowDown);
    m.show();
    const Id tune = row(tools.with("popup"), "Tune");
    ASSERT_EQ(m.focus(), tune);
    m.key(Key::ArrowRight);
    m.key(Key::ArrowLeft);
    m.show();
    // Left and Right have no neighbouring heading to go to here, so the menu has to stay open with
    // its focus untouched.
    EXPECT_TRUE(m.open(tools.with("popup")));
    EXPECT_EQ(m.focus(), tune);
}

TEST(KitMenus, AFocusedFieldOutsideBlocksMenuKeys) {
    Menus m;
    m.with_field = true;
    m.show();
    // The menu is opened by call so that it is open while the focus lies in the field, outside the
    // menu.
    set_popup_open(m.kit.context(), popup("Rig"), true);
    m.show();
    const Id field_editor = id_with_index(bar, 7).with("text");
    m.kit.context().request_focus(field_editor);
    m.show();
    m.key(Key::ArrowDown);
    EXPECT_EQ(m.focus(), field_editor);
}

TEST(KitMenus, AVanishedFocusedRowCountsAsNoFocus) {
    Menus m;
    m.open_rig_with(Key::ArrowUp);
    ASSERT_EQ(m.focus(), row(popup("Rig"), "Save"));
    // The focused row is no longer drawn from here on; the frames that follow let its focus lapse
    // before Down is pressed.
    m.drop_save = true;
    m.show();
    m.show();
    m.key(Key::ArrowDown);
    EXPECT_EQ(m.focus(), row(popup("Rig"), "New")) << "Down from no focus takes the first row";
}

// A menu taller than the room below its heading drops below it all the same, cut to the
// room: the wheel scrolls its rows and End brings the last one into view.
TEST(KitMenus, AMenuTallerThanTheScreenStaysBelowItsHeadingAndScrolls) {
    Menus m;
    // With the four fixed rows this makes 44; at 30 each they need 1320 points, more than twice
    // the 600 high window.
    m.extra_rows = 40;
    m.open_rig_with(Key::ArrowDown);
    for (int i = 0; i < 4; ++i) m.show();
    const Rect menu = m.rect_of(popup("Rig"));
    EXPECT_GE(menu.min.y, 24.0f) << "the menu covers its heading";
    EXPECT_FLOAT_EQ(menu.max.y, 600.0f);
    // A label counts as shown only if it was painted and its whole height, taken as 13, lies
    // within the menu's frame; a row that is scrolled out may still have been painted.
    auto shown = [&](std::string_view label) {
        const std::optional<detail::PaintedText> t = m.text_painted(label);
        return t && t->at.y >= menu.min.y && t->at.y + 13.0f <= menu.max.y;
    };
    EXPECT_TRUE(shown("New"));
    EXPECT_FALSE(shown("Rig 39"));
    m.show({PointerMoved{menu.center()}, ScrollEvent{{0.0f, -120.0f}}});
    for (int i = 0; i < 3; ++i) m.show();
    EXPECT_FALSE(shown("New")) << "the wheel left the rows where they were";
    m.key(Key::End);
    for (int i = 0; i < 3; ++i) m.show();
    EXPECT_EQ(m.focus(), row(popup("Rig"), "Rig 39"));
    EXPECT_TRUE(shown("Rig 39")) << "End leaves the last row out of view";
    EXPECT_FALSE(shown("New"));
    EXPECT_EQ(m.rect_of(popup("Rig")), menu) << "scrolling moved the frame";
}

TEST(KitMenus, AWideRowWidensEveryRowFromTheNextFrame) {
    Menus m;
    m.open_rig_with(Key::ArrowDown);
    EXPECT_FLOAT_EQ(menu_nav_width(m.kit.context(), popup("Rig")), 232.0f);
    // The frame is 12 wider than its rows.
    EXPECT_FLOAT_EQ(m.rect_of(popup("Rig")).width(), 232.0f + 12.0f);
    EXPECT_FLOAT_EQ(m.new_row_width, 232.0f) << "a short row is as wide as the menu";
    m.wide_row = true;
    // New is drawn before the wide row, so in this frame it still uses the width known from the
    // one before.
    m.show();
    const float wide = menu_nav_width(m.kit.context(), popup("Rig"));
    EXPECT_GT(wide, 300.0f);
    EXPECT_FLOAT_EQ(m.new_row_width, 232.0f) << "the other rows follow one frame later";
    m.show();
    EXPECT_FLOAT_EQ(m.rect_of(popup("Rig")).width(), wide + 12.0f);
    EXPECT_FLOAT_EQ(m.new_row_width, wide);
}

TEST(KitMenuBar, RightOnAClosedHeadingMovesFocusOnly) {
    Menus m;
    m.focus_heading("Rig");
    m.key(Key::ArrowRight);
    m.show();
    EXPECT_EQ(m.focus(), heading("View"));
    EXPECT_FALSE(m.open(popup("View")));
    // From View this goes to Help and then around to Rig; the disabled Edit was already passed
    // over on the way to View.
    m.key(Key::ArrowRight);
    m.key(Key::ArrowRight);
    EXPECT_EQ(m.focus(), heading("Rig")) << "wraps from the last";
}

TEST(KitMenuBar, RightOnAnOpenHeadingOpensTheNextInTheFollowingFrame) {
    Menus m;
    m.focus_heading("Rig");
    set_popup_open(m.kit.context(), popup("Rig"), true);
    m.show();
    // Focus is put back on the heading so that Right is pressed there and not on a row of the open
    // menu.
    m.kit.context().request_focus(heading("Rig"));
    m.show();
    // Press and release are sent one by one here because the state between them matters: Rig is
    // closed at once, View opens one frame later.
    m.show({press(Key::ArrowRight)});
    EXPECT_FALSE(m.open(popup("Rig")));
    m.show({test::release(Key::ArrowRight)});
    EXPECT_TRUE(m.open(popup("View")));
}

TEST(KitMenuBar, PointerSwitchesToEnabledHeadingsWhenOnlyMoving) {
    Menus m;
    m.show();
    const auto heading_rect = [&](std::string_view name) {
        // Held here: a range over value() of the temporary would outlive it.
        const auto headings = menu_bar_read_complete(m.kit.context(), bar).value();
        for (const MenuBarHeading& h : headings)
            if (h.id == heading(name)) return h.rect;
        return Rect{};
    };
    const Vec2 rig = heading_rect("Rig").center();
    // The press and the release arrive in separate frames, and Rig is open once the click is
    // complete.
    m.show({PointerMoved{rig}, click_at(rig, true)});
    m.show({click_at(rig, false)});
    m.show();
    ASSERT_TRUE(m.open(popup("Rig")));
    m.show({PointerMoved{heading_rect("Edit").center()}});
    m.show();
    EXPECT_TRUE(m.open(popup("Rig"))) << "a disabled heading does not take over";
    const Vec2 view = heading_rect("View").center();
    // The pointer arrives together with the button press, so the switch that a mere move would
    // cause is held back until the release opens View as a click.
    m.show({PointerMoved{view}, click_at(view, true)});
    EXPECT_FALSE(m.open(popup("View"))) << "no pointer switch while clicking";
    m.show({click_at(view, false)});
    EXPECT_TRUE(m.open(popup("View"))) << "the click itself opens it";
    m.show({PointerMoved{heading_rect("Help").center()}});
    m.show();
    EXPECT_TRUE(m.open(popup("Help")));
    EXPECT_FALSE(m.open(popup("View")));
    // A switch by pointer focuses the heading itself and not the first row, unlike a move along
    // the bar by keys.
    EXPECT_EQ(m.focus(), heading("Help"));
}

TEST(KitMenuRows, LookTable) {
    FieldFrame f;
    struct Case {
        const char* what;
        bool checked, destructive, warning, enabled;
        KitIcon icon_expected;
        Color text_expected;
    };
    const KitTheme& t = f.theme;
    // Half strength applies to every channel, alpha included, and adding 0.5 before the cut rounds
    // to nearest: 200 becomes 100 and 201 becomes 101.
    const Color muted_half{static_cast<std::uint8_t>(t.text_muted.r * 0.5 + 0.5),
                           static_cast<std::uint8_t>(t.text_muted.g * 0.5 + 0.5),
                           static_cast<std::uint8_t>(t.text_muted.b * 0.5 + 0.5),
                           static_cast<std::uint8_t>(t.text_muted.a * 0.5 + 0.5)};
    const Case cases[] = {
        {"checked replaces the icon", true, false, false, true, icons::check_mark, t.text},
        {"destructive", false, true, false, true, icons::indented_list, t.danger},
        {"warning", false, false, true, true, icons::indented_list, Color::hex(0xFB923C)},
        {"disabled ignores the tone", false, true, true, false, icons::indented_list, muted_half},
    };
    for (const Case& c : cases) {
        Response r;
        f.step({}, [&](Ui& ui) {
            Ui region(ui, {});
            // Disabling goes through the region, since the case's own flags set only the look. The
            // disabled case also sets both tones, which shows that being disabled wins over them.
            region.set_enabled(c.enabled);
            MenuRow row = menu_label("Delete rig");
            // Each case sets this icon, so a check mark in the result must have replaced it.
            row.icon = icons::indented_list;
            row.checked = c.checked;
            row.destructive = c.destructive;
            row.warning = c.warning;
            r = row.show(region);
        });
        ASSERT_FALSE(f.painted.icons.empty()) << c.what;
        EXPECT_EQ(f.painted.icons[0].icon, c.icon_expected) << c.what;
        EXPECT_EQ(f.painted.icons[0].color, c.text_expected) << c.what;
        ASSERT_TRUE(f.text_painted("Delete rig")) << c.what;
        EXPECT_EQ(f.text_painted("Delete rig")->color, c.text_expected) << c.what;
        EXPECT_GE(f.item.width(), 200.0f) << c.what;
    }
}

TEST(KitMenuRows, WarningWashIsAmberAtMost34) {
    FieldFrame f;
    const Vec2 at{100, 14};
    auto show = [&](std::vector<InputEvent> e) {
        f.step(std::move(e), [&](Ui& ui) {
            MenuRow row = menu_label("Overwrite");
            row.warning = true;
            row.show(ui);
        }, 0.5);
    };
    // The pointer stays over the row for three frames, which gives the wash time to reach its full
    // strength.
    show({PointerMoved{at}});
    show({});
    show({});
    // Drawn vertices hold premultiplied colours, so the expected amber is converted before it is
    // looked for.
    EXPECT_TRUE(test::has_color(f.drawn, premultiply(Color{0xF5, 0x9E, 0x0B, 34})));
    // The check above shows that the full wash is reached; this loop shows that no vertex of the
    // same amber goes beyond an alpha of 34.
    for (const ImDrawVert& v : f.drawn.vertices) {
        const Color c = test::DrawCapture::straight_color(v);
        if (c.r == 0xF5 && c.g == 0x9E && c.b == 0x0B) EXPECT_LE(c.a, 34);
    }
}

TEST(KitMenuRows, CheckedRowIsDescribedAsSelected) {
    FieldFrame f;
    Response r;
    f.step({}, [&](Ui& ui) {
        MenuRow row = menu_label("Metronome");
        row.checked = true;
        r = row.show(ui);
    });
    ASSERT_TRUE(f.node(r.id));
    // The check mark must also appear in the row's description and not just as a painted icon.
    EXPECT_EQ(f.node(r.id)->selected, true);
    EXPECT_EQ(f.node(r.id)->label, "Metronome");
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitMenuPasses, WidthChangeInTheSizingPassReRunsIt) {
    // HeadlessKit runs the first, sizing frame in its constructor, so this test builds a bare
    // context to see that frame itself.
    Context ctx;
    edit_style_and_fonts(ctx, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
    const Id tools = root_id("zelko-root-panel").with("zelko-menu-button").with("Tools");
    // Opened before any frame has run, so that the menu is already drawn in the sizing pass.
    set_popup_open(ctx, tools.with("popup"), true);
    FrameInput input;
    input.time = 1.0;
    const FrameOutput out = ctx.run_frame(input, [&](Context& c) {
        Ui ui(c);
        menu_heading_button(ui, "Tools", [](Ui& m) {
            menu_label("A row label long enough to need far more than the menu's minimum width").show(m);
        });
    });
    ASSERT_FALSE(out.discard_reasons.empty());
    EXPECT_EQ(out.discard_reasons[0], "align menu row widths");
    // One repeat is enough: the second pass starts from the width that the first one measured.
    EXPECT_EQ(out.passes, 2);
    EXPECT_GT(menu_nav_width(ctx, tools.with("popup")), 300.0f);
}

TEST(KitMenuPasses, SwitchToAHeadingThatTurnedDisabledIsUndone) {
    Menus m;
    m.edit_enabled = true;
    m.show();
    set_popup_open(m.kit.context(), popup("Rig"), true);
    m.show();
    m.show();
    Rect edit;
    // The rectangles come from the last completed frame, in which Edit was still enabled.
    const auto headings = menu_bar_read_complete(m.kit.context(), bar).value();
    for (const MenuBarHeading& h : headings)
        if (h.id == heading("Edit")) edit = h.rect;
    m.edit_enabled = false;  // disabled in the very frame the pointer reaches it
    // The switch is decided from the list of that earlier frame; once Edit is drawn disabled, the
    // pass is thrown away and Rig stays open.
    m.show({PointerMoved{edit.center()}});
    ASSERT_FALSE(m.last.discard_reasons.empty());
    EXPECT_EQ(m.last.discard_reasons[0], "menu hover target became disabled this pass");
    EXPECT_TRUE(m.open(popup("Rig")));
    EXPECT_FALSE(m.open(popup("Edit")));
    // One more frame with the pointer still over Edit must not try the switch again.
    m.show();
    EXPECT_TRUE(m.open(popup("Rig")));
}

}  // namespace
}  // namespace tv::kit
