/*
 * Checks how long access nodes and events live. Nodes are created, filled and edited by id during
 * a frame, come out in its FrameOutput, and are gone from the next frame unless created again.
 * Events are collected apart from nodes: they outlast a discarded pass but do not carry over to
 * the next frame.
 */
#include "kit_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::HeadlessKit;

const Id button = root_id("button");

WidgetInfo info_of(WidgetKind kind, bool enabled = true) {
    WidgetInfo info;
    info.kind = kind;
    info.enabled = enabled;
    return info;
}

TEST(KitAccessTree, NodesExistOnlyWhileTheTreeIsOn) {
    HeadlessKit kit;
    // Both start as true, so false afterwards proves that the calls ran and were refused.
    bool created = true;
    bool filled = true;
    auto out = kit.frame({}, [&](Context& ctx) {
        created = ctx.create_access_node(button);
        filled = ctx.fill_access_node(button, info_of(WidgetKind::Button));
    });
    EXPECT_FALSE(created);
    EXPECT_FALSE(filled);
    EXPECT_TRUE(out.access_nodes.empty());

    kit.context().set_accessibility(true);
    out = kit.frame({}, [&](Context& ctx) {
        created = ctx.create_access_node(button);
        WidgetInfo info = info_of(WidgetKind::TextInput, false);
        info.current_text = "new";
        info.previous_text = "old";
        info.hint = "Search";
        filled = ctx.fill_access_node(button, info);
        ctx.edit_access_node(button, [](AccessNode& node) {
            node.invalid = true;
            node.description = "Name is required";
        });
    });
    EXPECT_TRUE(created);
    EXPECT_TRUE(filled);
    ASSERT_EQ(out.access_nodes.count(button), 1u);
    // Refers into out, which is assigned again further down, so node must not be read after that
    // point.
    const AccessNode& node = out.access_nodes.at(button);
    EXPECT_EQ(node.role, WidgetKind::TextInput);
    EXPECT_FALSE(node.enabled);
    EXPECT_EQ(node.text, "new");
    EXPECT_EQ(node.previous_text, "old");
    EXPECT_EQ(node.hint, "Search");
    EXPECT_FALSE(node.selected);
    EXPECT_TRUE(node.invalid);
    EXPECT_EQ(node.description, "Name is required");

    // The tree is rebuilt each pass: a widget not drawn has no node.
    out = kit.frame({}, [](Context&) {});
    EXPECT_TRUE(out.access_nodes.empty());
    EXPECT_FALSE(kit.context().read_access_node(button));
}

TEST(KitAccessTree, EventsOfADiscardedPassStandAndNodesAreTheShownPass) {
    HeadlessKit kit;
    kit.context().set_accessibility(true);
    const Id first_only = root_id("first-only");
    const auto out = kit.frame({}, [&](Context& ctx) {
        // This branch runs in the first pass alone. The discard makes the callback run again with
        // a higher pass index, so the event is pushed once and first_only has no node in the shown
        // pass.
        if (ctx.pass_index() == 0) {
            ctx.create_access_node(first_only);
            ctx.push_access_event(AccessEvent{AccessEventKind::Clicked, button, info_of(WidgetKind::Button)});
            ctx.request_discard("measure");
        }
        // Runs in both passes, yet the output holds one node for it, because nodes start afresh
        // with the second pass.
        ctx.create_access_node(button);
    });
    ASSERT_EQ(out.access_events.size(), 1u);
    EXPECT_EQ(out.access_events[0].kind, AccessEventKind::Clicked);
    EXPECT_EQ(out.access_nodes.size(), 1u);
    EXPECT_EQ(out.access_nodes.count(button), 1u);
    EXPECT_TRUE(kit.frame({}, [](Context&) {}).access_events.empty()) << "events belong to one frame";
}

}  // namespace
}  // namespace tv::kit
