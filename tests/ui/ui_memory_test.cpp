/*
 * Tests the small interface state kept in a kit::Context: entries keyed by an id, plus one host
 * language flag without an id. It reads the defaults, writes and reads back, clears two entries
 * singly and finally clears them all. The phases share one context, so each depends on the writes
 * before it.
 */
#include "../kit/kit_fixture.hpp"
#include "ui/memory/ui_memory.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

const kit::Id panel = kit::root_id("ui-memory-test").with("rack");
const kit::Id detail = kit::root_id("module-detail").with("pattern");

TEST(UiMemory, EntriesReadTheirDefaultsUntilWrittenAndClearingForgetsThem) {
    kit::test::HeadlessKit kit;
    kit::Context& ctx = kit.context();
    // An entry never written reads as empty, zero or false, depending on its type.
    EXPECT_FALSE(dragged_card(ctx, panel));
    EXPECT_EQ(tap_pattern_page(ctx, detail), 0u);
    EXPECT_EQ(selected_tap(ctx, detail), 0);
    EXPECT_FALSE(peak_guard_open(ctx, panel));
    EXPECT_FALSE(held_peak_guard_slider(ctx, panel));
    EXPECT_FALSE(section_open(ctx, panel));
    EXPECT_FALSE(host_language_locked(ctx));

    // Each written value differs from its default, so a lost write would show up in the reads
    // below.
    set_dragged_card(ctx, panel, engine::ModuleKind::Eq);
    set_tap_pattern_page(ctx, detail, 2);
    set_selected_tap(ctx, detail, 5);
    set_peak_guard_open(ctx, panel, true);
    set_held_peak_guard_slider(ctx, panel, 3);
    set_section_open(ctx, panel, true);
    set_host_language_locked(ctx, true);
    EXPECT_EQ(dragged_card(ctx, panel), engine::ModuleKind::Eq);
    EXPECT_EQ(tap_pattern_page(ctx, detail), 2u);
    EXPECT_EQ(selected_tap(ctx, detail), 5);
    EXPECT_TRUE(peak_guard_open(ctx, panel));
    EXPECT_EQ(held_peak_guard_slider(ctx, panel), 3);
    EXPECT_TRUE(section_open(ctx, panel));
    // Entries of one id under other panels stay apart.
    EXPECT_FALSE(dragged_card(ctx, kit::root_id("ui-memory-test").with("other")));

    // Clearing brings these two back to empty, the state they had before the first write.
    clear_dragged_card(ctx, panel);
    clear_held_peak_guard_slider(ctx, panel);
    EXPECT_FALSE(dragged_card(ctx, panel));
    EXPECT_FALSE(held_peak_guard_slider(ctx, panel));
    EXPECT_TRUE(peak_guard_open(ctx, panel));  // a neighbouring entry stays

    clear_interface_data(ctx);  // a restart: everything reads as its default
    EXPECT_EQ(tap_pattern_page(ctx, detail), 0u);
    EXPECT_FALSE(peak_guard_open(ctx, panel));
    EXPECT_FALSE(section_open(ctx, panel));
    EXPECT_FALSE(host_language_locked(ctx));
}

}  // namespace
}  // namespace tv::ui
