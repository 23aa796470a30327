/*
 * Checks how the search field handles Escape, text composition, its clear button, undo and narrow
 * widths. The Search helper feeds input events into one frame at a time and keeps the query, while
 * focus and composition state stay in the kit's context. Effects on focus are read one frame after
 * the event, which is why many steps are followed by an empty show(). The last test calls the
 * layout function directly and needs no frame.
 */
#include "../fields_fixture.hpp"

#include "kit/fields/search_field.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::kit {
namespace {

using test::click_at;
using test::FieldFrame;
using test::press;

constexpr std::uint64_t salt = 0x5ea;
// Rebuilds the id the field gets in the root panel, so that tests can ask for its focus and stored
// state. The salt must be the one used in show().
const Id field_id = id_with_index(root_id("zelko-root-panel"), salt);
const Id input_id = field_id.with("input");

// The SearchField object is new in each frame; what must last sits in query or in the context
// under the field's id.
struct Search : FieldFrame {
    std::string query;
    std::optional<float> room;  // the width of a region the field sits in
    SearchFieldResult result;
    void show(std::vector<InputEvent> events = {}) {
        step(std::move(events), [&](Ui& ui) {
            if (room) ImGui::BeginChild("room", ImVec2(*room, 40.0f));
            SearchField f(salt, query);
            f.placeholder = "Search rigs";
            f.clear_label = "Clear search";
            result = search_field_show(f, ui);
            if (room) {
                // Read before EndChild, because EndChild makes the child region itself the last
                // item.
                item = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                        {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
                ImGui::EndChild();
            }
        });
    }
    bool focused() { return kit.context().has_focus(input_id); }
    // The first frame introduces the field, and the second one lets the requested focus take
    // effect.
    void focus() {
        show();
        kit.context().request_focus(input_id);
        show();
    }
};

TEST(KitSearchField, EscapeClearsFirstThenLetsGo) {
    Search s;
    s.query = "fuzz";
    s.focus();
    s.show({press(Key::Escape)});
    EXPECT_TRUE(s.result.cleared);
    EXPECT_TRUE(s.result.response.changed);
    EXPECT_EQ(s.query, "");
    s.show();
    EXPECT_TRUE(s.focused()) << "the first Escape keeps the focus";
    // The query is empty by now, so this Escape has nothing to clear and gives up the focus
    // instead.
    s.show({press(Key::Escape)});
    EXPECT_FALSE(s.result.cleared);
    s.show();
    EXPECT_FALSE(s.focused());
}

TEST(KitSearchField, EscapeBelongsToARunningComposition) {
    Search s;
    s.query = "ko";
    s.focus();
    // The text being composed isn't part of the query yet, so "ko" stays as it is until the commit
    // adds to it.
    s.show({CompositionEvent{CompositionEvent::Kind::Update, "に"}});
    s.show({press(Key::Escape)});
    EXPECT_FALSE(s.result.cleared);
    EXPECT_EQ(s.query, "ko");
    s.show();
    EXPECT_TRUE(s.focused());
    s.show({CompositionEvent{CompositionEvent::Kind::Commit, "日"}});
    EXPECT_EQ(s.query, "ko日");
    s.show({press(Key::Escape)});
    EXPECT_TRUE(s.result.cleared) << "after the commit Escape clears again";
    EXPECT_EQ(s.query, "");
}

TEST(KitSearchField, PointerPressEndsCompositionTracking) {
    Search s;
    s.focus();
    s.show({CompositionEvent{CompositionEvent::Kind::Update, "a"}});
    // The two fallbacks are opposite on purpose of the check: a missing value reads as false here
    // and as true below, so it fails either way.
    EXPECT_TRUE(s.kit.context().read_temp<bool>(input_id.with("ime-composition")).value_or(false));
    // The press comes after an update in the same frame, so the order of events decides that
    // tracking ends.
    s.show({CompositionEvent{CompositionEvent::Kind::Update, "ab"}, click_at({700, 500}, true)});
    EXPECT_FALSE(s.kit.context().read_temp<bool>(input_id.with("ime-composition")).value_or(true));
}

TEST(KitSearchField, ClearButtonClearsFocusesAndUndoBringsTheQueryBack) {
    Search s;
    s.query = "plate reverb";
    s.show();
    s.show();
    ASSERT_TRUE(s.icon_painted(icons::close));
    // The clear button takes 28 at the right end, so its middle is 14 in from the edge.
    const Vec2 at{s.item.max.x - 14.0f, s.item.center().y};
    s.show({PointerMoved{at}, click_at(at, true)});
    // The button acts on release, so press and release go into separate frames and the result is
    // read after the second.
    s.show({click_at(at, false)});
    EXPECT_TRUE(s.result.cleared);
    EXPECT_TRUE(s.result.response.changed);
    EXPECT_EQ(s.query, "");
    s.show();
    EXPECT_TRUE(s.focused());
    s.show({press(Key::Z, test::ctrl())});
    EXPECT_EQ(s.query, "plate reverb");
}

TEST(KitSearchField, NarrowFieldsDropTheMagnifierThenTheClearButton) {
    // At 280 the text starts 28 in, behind the magnifier. At 60 the magnifier is gone and the text
    // starts at 4, and at 50 the clear button goes too.
    struct Case {
        float width;
        bool magnifier;
        bool clear;
        float text_left;
    } cases[] = {{280, true, true, 28}, {60, false, true, 4}, {50, false, false, 4}};
    for (const Case& c : cases) {
        Search s;
        s.query = "amp";
        s.room = c.width;
        s.show();
        EXPECT_EQ(s.icon_painted(icons::search), c.magnifier) << c.width;
        EXPECT_EQ(s.icon_painted(icons::close), c.clear) << c.width;
        EXPECT_FLOAT_EQ(s.item.width(), std::min(c.width, 280.0f));
        EXPECT_FLOAT_EQ(s.editors.at(0).rect.min.x - s.item.min.x, c.text_left) << c.width;
    }
}

TEST(KitSearchField, KeyBadgeOnlyWhileIdleButItsSpaceStays) {
    // The space at the right is 52 with or without focus, so the text area doesn't change when the
    // badge disappears on focus.
    const SearchLayout idle = search_field_layout(0, 200, true, false, 30);
    const SearchLayout focused = search_field_layout(0, 200, true, true, 30);
    const SearchLayout typed = search_field_layout(0, 200, false, false, 30);
    EXPECT_TRUE(idle.key_badge);
    EXPECT_FALSE(focused.key_badge);
    EXPECT_FALSE(typed.key_badge);
    EXPECT_FLOAT_EQ(idle.right_reserve, 52);
    EXPECT_FLOAT_EQ(focused.right_reserve, 52);
    EXPECT_FLOAT_EQ(typed.right_reserve, 28) << "the clear button takes over";
}

}  // namespace
}  // namespace tv::kit
