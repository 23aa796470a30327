/*
 * Checks the select box from its parts up to the whole widget: query matching, keyboard handling
 * in the popup, popup width, then opening, choosing and closing. The first tests call the helper
 * functions directly with tables of cases. The later ones drive a real box through the Select
 * helper, which keeps selection and query between frames. Opening and closing are read from the
 * context through the popup id, often one frame after the key that caused them.
 */
#include "../fields_fixture.hpp"

#include "kit/fields/select_box.hpp"
#include "kit/menus/popup_area.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::click_at;
using test::FieldFrame;
using test::press;

constexpr std::uint64_t salt = 0x5e1;
// Must match the id the box derives from the root panel and its salt, or open() would ask about a
// popup that doesn't exist.
const Id box_id = id_with_index(root_id("zelko-root-panel"), salt);
const Id popup_id = box_id.with("popup");

// Tests rely on these positions: 1 is the one entry with a detail text, 2 is disabled, and 3 is
// the last enabled one.
std::vector<SelectOption> amps() {
    return {{std::nullopt, "Clean Twin", no_icon, true},
            {std::string("British crunch"), "Plexi", no_icon, true},
            {std::nullopt, "Mesa", no_icon, false},
            {std::nullopt, "Straße", no_icon, true}};
}

TEST(KitSelectBox, QueryMatching) {
    const auto options = amps();
    struct Case {
        std::string query;
        std::vector<std::size_t> expected;
    } cases[] = {
        {"   ", {0, 1, 2, 3}},  // spaces only: everything
        {"CLEAN", {0}},         // upper case finds lower case
        {"crunch", {1}},        // found in the detail only
        {"STRASSE", {}},        // full lower-casing does not fold ß into ss
        {" STRAẞE ", {3}},      // capital sharp s lower-cases to ß
        {"mesa", {2}},          // disabled options are filtered like the others
    };
    for (const Case& c : cases) {
        // A match pairs the option's index with a pointer to it. The indices refer to the full
        // list, so they stay valid as choices after filtering.
        std::vector<std::size_t> got;
        for (const SelectMatch& m : collect_matching_option_indices(options, normalize_query(c.query)))
            got.push_back(m.first);
        EXPECT_EQ(got, c.expected) << c.query;
    }
}

TEST(KitSelectBox, PopupKeyboardTable) {
    // visible holds option indices, not row numbers. changed means the selection is a different
    // one, moved that an arrow key did it, and activate that Enter accepted a row. With selection
    // 0 and visible rows 1 and 2, Enter picks 1: changed and activate are set, moved isn't.
    struct Case {
        const char* what;
        std::vector<bool> enabled;
        std::vector<std::size_t> visible;
        std::optional<std::size_t> selection;
        Key key;
        std::optional<std::size_t> expected;
        bool changed, moved, activate;
    } cases[] = {
        {"down on the last wraps", {true, true, true}, {0, 1, 2}, 2, Key::ArrowDown, 0, true, true, false},
        {"up with none picks the last", {true, true, true}, {0, 1, 2}, std::nullopt, Key::ArrowUp, 2, true, true, false},
        {"disabled rows are skipped", {true, false, true}, {0, 1, 2}, 0, Key::ArrowDown, 2, true, true, false},
        {"all disabled: keys inert", {false, false}, {0, 1}, std::nullopt, Key::ArrowDown, std::nullopt, false, false, false},
        {"all disabled: Enter inert", {false, false}, {0, 1}, 0, Key::Enter, 0, false, false, false},
        {"Enter on a hidden selection", {true, true, true}, {1, 2}, 0, Key::Enter, 1, true, false, true},
        {"Enter keeps a visible one", {true, true, true}, {1, 2}, 2, Key::Enter, 2, false, false, true},
    };
    for (const Case& c : cases) {
        std::vector<SelectOption> options;
        // All options are added before pointers to them are taken, since a growing vector would
        // move them.
        for (bool e : c.enabled) options.push_back({std::nullopt, "x", no_icon, e});
        std::vector<SelectMatch> matches;
        for (std::size_t i : c.visible) matches.emplace_back(i, &options[i]);
        FieldFrame f;
        std::optional<std::size_t> selection = c.selection;
        SelectKeys keys;
        // Calls the keyboard handler without a box or popup, so the table tests its decisions
        // alone.
        f.step({press(c.key)}, [&](Ui& ui) { keys = select_popup_keyboard(ui, matches, selection); });
        EXPECT_EQ(selection, c.expected) << c.what;
        EXPECT_EQ(keys.changed, c.changed) << c.what;
        EXPECT_EQ(keys.moved, c.moved) << c.what;
        EXPECT_EQ(keys.activate, c.activate) << c.what;
    }
}

TEST(KitSelectBox, PopupWidthFitsTheWindow) {
    // Without a wish the popup is 220 wide for a box of 180. A window of 300 leaves 276, which is
    // 24 less. The same step would give 126 for a window of 150, but 140 is expected there, while
    // a requested 100 is kept.
    EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 180, 800), 220);
    EXPECT_FLOAT_EQ(select_popup_width(400.0f, 180, 300), 276);
    EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 300, 300), 276);
    EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 180, 150), 140);
    EXPECT_FLOAT_EQ(select_popup_width(100.0f, 180, 150), 100);
}

// The box is built anew in each frame. Selection, query and options live here, and the open state
// lives in the context.
struct Select : FieldFrame {
    std::vector<SelectOption> options = amps();
    std::optional<std::size_t> selection;
    std::string query;
    bool with_search = true;
    Response response;
    void show(std::vector<InputEvent> events = {}) {
        step(std::move(events), [&](Ui& ui) {
            SelectBox box;
            box.id_salt = salt;
            if (with_search) box.search = SelectSearch{&query, "Filter amps"};
            response = box.show(ui, selection, options);
        });
    }
    bool open() { return popup_is_open(kit.context(), popup_id); }
    // The first frame is needed to learn where the box is. Press and release go into separate
    // frames, and the last frame draws the popup that the click opened.
    void click_box() {
        show();
        const Vec2 at = item.center();
        show({PointerMoved{at}, click_at(at, true)});
        show({click_at(at, false)});
        show();
    }
};

TEST(KitSelectBox, IndexFormClampsAStaleIndex) {
    Select s;
    // Index 7 in a list of three becomes 2, and the correction is reported as a change. Entry 2 is
    // disabled, so the clamp doesn't look for an enabled one.
    std::size_t index = 7;
    const std::vector<SelectOption> all = amps();
    const std::vector<SelectOption> three(all.begin(), all.begin() + 3);
    Response r;
    s.step({}, [&](Ui& ui) {
        SelectBox box;
        box.id_salt = salt;
        r = select_index_show(box, ui, index, three);
    });
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(s.text_painted("Mesa"));
}

TEST(KitSelectBox, ClickOpensKeysMoveEnterCloses) {
    Select s;
    // Left-over text that opening the popup has to remove.
    s.query = "stale";
    s.click_box();
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.query, "") << "opening empties the search";
    EXPECT_TRUE(s.icon_painted(icons::chevron_up)) << "open chevron";
    // Nothing is selected yet, so the first arrow down lands on entry 0, and arrow up from there
    // wraps to 3.
    s.show({press(Key::ArrowDown)});
    EXPECT_TRUE(s.response.changed);
    EXPECT_EQ(s.selection, 0u);
    s.show({press(Key::ArrowUp)});
    EXPECT_EQ(s.selection, 3u) << "wraps to the last enabled";
    s.show({press(Key::Enter)});
    // The closed state is checked after one more frame, in which the box also shows the new
    // choice.
    s.show();
    EXPECT_FALSE(s.open());
    EXPECT_TRUE(s.text_painted("Straße"));
}

TEST(KitSelectBox, EscapeClearsThenUnfocusesThenCloses) {
    Select s;
    s.click_box();
    ASSERT_TRUE(s.open());
    // Typed without clicking into the popup first, so this also shows that opening gives the
    // search field the focus.
    s.show({TextEvent{"pl"}});
    EXPECT_EQ(s.query, "pl");
    // With text in the search, Escape empties it and the popup stays open. Two more presses
    // follow, one for the focus and one for the popup.
    s.show({press(Key::Escape)});
    EXPECT_EQ(s.query, "");
    EXPECT_TRUE(s.open());
    s.show();
    s.show({press(Key::Escape)});
    s.show();
    EXPECT_TRUE(s.open()) << "the second Escape only takes the focus";
    s.show({press(Key::Escape)});
    s.show();
    EXPECT_FALSE(s.open());

    // Same steps without a search field: there is no text to clear and no inner focus to give up,
    // so one Escape is enough.
    Select plain;
    plain.with_search = false;
    plain.click_box();
    ASSERT_TRUE(plain.open());
    plain.show({press(Key::Escape)});
    plain.show();
    EXPECT_FALSE(plain.open()) << "without a search field Escape closes at once";
}

TEST(KitSelectBox, DisabledBoxClosesItsPopup) {
    Select s;
    s.click_box();
    ASSERT_TRUE(s.open());
    // Goes through step() directly, because show() would draw the box enabled. The salt is the
    // same, and the disabled state comes from the child Ui.
    s.step({}, [&](Ui& ui) {
        Ui off(ui, {});
        off.set_enabled(false);
        SelectBox box;
        box.id_salt = salt;
        box.show(off, s.selection, s.options);
    });
    EXPECT_FALSE(s.open());
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitSelectBox, ArrowsInThePopupLeaveTheFocusOnTheBox) {
    Select s;
    s.with_search = false;
    s.click_box();
    ASSERT_TRUE(s.open());
    // Confirms the starting point, so that the same check at the end proves the arrow key didn't
    // move the focus.
    ASSERT_EQ(s.kit.context().focused_id(), box_id);
    s.show({press(Key::ArrowDown)});
    // The release is sent as well, so the focus is checked after a complete key stroke.
    s.show({test::release(Key::ArrowDown)});
    EXPECT_EQ(s.selection, 0u);
    EXPECT_EQ(s.kit.context().focused_id(), box_id);
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitSelectBox, EnterOnAFilteredOutChoicePicksTheFirstVisibleAndCloses) {
    Select s;
    s.selection = 0;  // Clean Twin
    s.click_box();
    // "str" is found in Straße alone, so the current choice 0 is no longer among the visible rows.
    s.show({TextEvent{"str"}});
    ASSERT_EQ(s.query, "str");
    // The hidden choice can't be accepted, so Enter takes the first visible entry, moving the
    // selection from 0 to 3, and closes the popup in the same stroke.
    s.show({press(Key::Enter)});
    EXPECT_TRUE(s.response.changed);
    EXPECT_EQ(s.selection, 3u);
    s.show();
    EXPECT_FALSE(s.open());
}

}  // namespace
}  // namespace tv::kit
