/*
 * Checks how a widget's description reaches the accessibility output of a frame. A response that
 * carries a click, focus or change turns the description into an event; a quiet one lets it fill
 * the widget's access node. Most tests go through described(), which switches the tree on, runs a
 * headless frame, creates the node and then calls an emitter with a hand-made Response. What came
 * out is read from access_events and access_nodes in the FrameOutput. Validation of text fields
 * goes to the node by its own call, without a Response.
 */
#include "../kit_fixture.hpp"

#include "kit/access/widget_info.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// Shared by the hand-made responses and the created node. If the two ids differed, the description
// would miss the node that the tests look up.
const Id widget = root_id("described");

// With just its id set, no event applies, so an emitter's description ends up in the node. Tests
// that want an event take a copy and raise flags on it.
Response quiet() { return Response{widget}; }

// One frame with the tree on; the widget's node exists (as the toolkit creates it
// when a widget allocates its rectangle) before the emitter runs.
FrameOutput described(HeadlessKit& kit, const std::function<void(Ui&)>& emit, bool tree = true) {
    kit.context().set_accessibility(tree);
    return kit.frame({}, [&](Context& ctx) {
        ctx.create_access_node(widget);
        Ui ui(ctx);
        emit(ui);
    });
}

// Several responses raise two flags at once, and the expected kind shows which one wins: a click
// comes before focus and before change, a double click before change, and focus before change. At
// most one event comes out of a response.
TEST(KitWidgetInfo, EventRuleTakesTheFirstCaseThatApplies) {
    struct Case {
        Response response;
        std::optional<AccessEventKind> event;
    };
    // Activation by keyboard leaves clicked unset, yet it has to be reported as Clicked just like
    // a pointer click.
    Response keyboard = quiet();
    keyboard.keyboard_activated = true;
    keyboard.changed = true;  // a click is still a click
    Response pointer = quiet();
    pointer.clicked = true;
    pointer.gained_focus = true;
    Response twice = quiet();
    twice.double_clicked = true;
    twice.changed = true;
    Response thrice = quiet();
    thrice.triple_clicked = true;
    Response focus = quiet();
    focus.gained_focus = true;
    focus.changed = true;
    Response change = quiet();
    change.changed = true;
    const Case cases[] = {
        {keyboard, AccessEventKind::Clicked},     {pointer, AccessEventKind::Clicked},
        {twice, AccessEventKind::DoubleClicked},  {thrice, AccessEventKind::TripleClicked},
        {focus, AccessEventKind::FocusGained},    {change, AccessEventKind::ValueChanged},
        {quiet(), std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh kit per row keeps the events and nodes of one case out of the next.
        HeadlessKit kit;
        const FrameOutput out =
            described(kit, [&](Ui& ui) { button_widget_info(ui, c.response, "Save", false); });
        if (c.event) {
            // This has to stop the test on failure, because the lines after it index element 0.
            ASSERT_EQ(out.access_events.size(), 1u);
            EXPECT_EQ(out.access_events[0].kind, *c.event);
            EXPECT_EQ(out.access_events[0].widget, widget);
            EXPECT_EQ(out.access_events[0].info.label, "Save");
            // An event leaves the node as the toolkit made it.
            EXPECT_FALSE(out.access_nodes.at(widget).label.has_value());
        } else {
            // The same description now goes the other way: no event, and the node takes the label
            // and role.
            EXPECT_TRUE(out.access_events.empty());
            EXPECT_EQ(out.access_nodes.at(widget).label, "Save");
            EXPECT_EQ(out.access_nodes.at(widget).role, WidgetKind::Button);
        }
    }
}

// The rows all use quiet(), so the description can be read back from the node. They pin down the
// role, enabled and selected values that each emitter chooses.
TEST(KitWidgetInfo, DescriptionsOfTheTable) {
    struct Case {
        const char* name;
        std::function<void(Ui&)> emit;
        WidgetKind kind;
        bool enabled;
        // Three states matter here: empty means no selection is reported, while false means
        // selectable but not selected. An unselected button gives empty, an unselected checkbox
        // gives false.
        std::optional<bool> selected;
        std::optional<std::string> label;
    };
    // Enabled comes from different places. The checkbox follows the region's set_enabled(false),
    // but the window control and metric strip, which get the Context instead of the Ui, stay
    // enabled in such a region. A segment is disabled by its own flag or by the region, whichever
    // says so: "Dark" and "Light" cover one each. A chip with both flags true is a Label with no
    // selected state.
    const Case cases[] = {
        {"selected button", [](Ui& ui) { button_widget_info(ui, quiet(), "Bold", true); }, WidgetKind::Button, true,
         true, "Bold"},
        {"unselected button", [](Ui& ui) { button_widget_info(ui, quiet(), "Bold", false); }, WidgetKind::Button,
         true, std::nullopt, "Bold"},
        {"icon button", [](Ui& ui) { icon_button_widget_info_emit(ui, quiet(), "Pin", false); }, WidgetKind::Button,
         true, std::nullopt, "Pin"},
        {"disabled region", [](Ui& ui) { ui.set_enabled(false); checkbox_widget_info_emit(ui, quiet(), "Loop", false); },
         WidgetKind::Checkbox, false, false, "Loop"},
        {"window control", [](Ui& ui) { ui.set_enabled(false); window_control_widget_info(ui.context(), quiet(), "Close"); },
         WidgetKind::Button, true, std::nullopt, "Close"},
        {"menu row checked", [](Ui& ui) { menu_row_widget_info(ui, quiet(), "Grid", true); }, WidgetKind::Button, true,
         true, "Grid"},
        {"disabled segment", [](Ui& ui) { segmented_control_widget_info(ui, quiet(), "Dark", false, true); },
         WidgetKind::RadioButton, false, true, "Dark"},
        {"segment in disabled region",
         [](Ui& ui) { ui.set_enabled(false); segmented_control_widget_info(ui, quiet(), "Light", true, false); },
         WidgetKind::RadioButton, false, false, "Light"},
        {"read-only chip", [](Ui& ui) { chip_widget_info(ui, quiet(), "Live", true, true); }, WidgetKind::Label, true,
         std::nullopt, "Live"},
        {"selectable chip", [](Ui& ui) { chip_widget_info(ui, quiet(), "Live", false, false); },
         WidgetKind::SelectableItem, true, false, "Live"},
        {"select option", [](Ui& ui) { select_option_widget_info_emit(ui.context(), quiet(), "48 kHz", false, true); },
         WidgetKind::SelectableItem, false, true, "48 kHz"},
        {"select box", [](Ui& ui) { select_box_widget_info(ui, quiet(), "English"); }, WidgetKind::ComboBox, true,
         std::nullopt, "English"},
        {"link", [](Ui& ui) { link_widget_info(ui, quiet(), "Licence"); }, WidgetKind::Link, true, std::nullopt,
         "Licence"},
        {"label", [](Ui& ui) { label_widget_info(ui, quiet(), "Input"); }, WidgetKind::Label, true, std::nullopt,
         "Input"},
        {"metric strip", [](Ui& ui) { ui.set_enabled(false); metric_strip_widget_info(ui.context(), quiet(), "-12 dB"); },
         WidgetKind::Label, true, std::nullopt, "-12 dB"},
        {"reveal button", [](Ui& ui) { password_field_widget_info(ui, quiet(), "Show secret"); }, WidgetKind::Button,
         true, std::nullopt, "Show secret"},
        {"clear button", [](Ui& ui) { search_clear_widget_info(ui, quiet(), "Clear"); }, WidgetKind::Button, true,
         std::nullopt, "Clear"},
        {"chip remove", [](Ui& ui) { chip_remove_widget_info(ui, quiet(), "Remove"); }, WidgetKind::Button, true,
         std::nullopt, "Remove"},
    };
    for (const Case& c : cases) {
        HeadlessKit kit;
        // The node is copied out, since the FrameOutput is a temporary that is gone after this
        // statement. at() throws if the node is missing.
        const AccessNode node = described(kit, c.emit).access_nodes.at(widget);
        EXPECT_EQ(node.role, c.kind) << c.name;
        EXPECT_EQ(node.enabled, c.enabled) << c.name;
        EXPECT_EQ(node.selected, c.selected) << c.name;
        EXPECT_EQ(node.label, c.label) << c.name;
        // None of these widgets reports a numeric value; the progress bar below does.
        EXPECT_FALSE(node.value.has_value()) << c.name;
    }
}

// Progress is reported as a rounded percentage, and a busy bar reports no value at all instead of
// a misleading number.
TEST(KitWidgetInfo, ProgressValueRoundsHalvesAwayAndBusyHasNone) {
    struct Case {
        float progress;
        bool busy;
        std::optional<double> value;
    };
    // 0.125 is exact in binary, so it gives exactly 12.5 and must become 13; rounding halves to
    // even would give 12. Busy wins over a usable 0.5, and NaN counts as 0.
    const Case cases[] = {{0.25f, false, 25.0}, {0.125f, false, 13.0}, {1.0f, false, 100.0},
                          {0.5f, true, std::nullopt}, {NAN, false, 0.0}};
    for (const Case& c : cases) {
        HeadlessKit kit;
        const AccessNode node = described(kit, [&](Ui& ui) {
            progress_bar_widget_info(ui.context(), quiet(), std::nullopt, c.progress, c.busy);
        }).access_nodes.at(widget);
        EXPECT_EQ(node.role, WidgetKind::ProgressIndicator);
        EXPECT_EQ(node.value, c.value) << c.progress;
        // No label was passed, and none is made up from the progress.
        EXPECT_FALSE(node.label.has_value());
    }
}

TEST(KitWidgetInfo, SearchFieldReportsItsQueryChange) {
    HeadlessKit kit;
    Response cleared = quiet();
    cleared.changed = true;
    // The label is left empty, so "Search rigs" has to serve as both label and hint. The query
    // goes from "cab" to nothing, as when the field is cleared, and the event must carry both
    // texts.
    const FrameOutput out = described(kit, [&](Ui& ui) {
        search_field_widget_info(ui.context(), cleared, std::nullopt, "Search rigs", true, "cab", "");
    });
    ASSERT_EQ(out.access_events.size(), 1u);
    const WidgetInfo& info = out.access_events[0].info;
    EXPECT_EQ(out.access_events[0].kind, AccessEventKind::ValueChanged);
    EXPECT_EQ(info.kind, WidgetKind::TextInput);
    EXPECT_EQ(info.label, "Search rigs");
    EXPECT_EQ(info.hint, "Search rigs");
    EXPECT_EQ(info.previous_text, "cab");
    EXPECT_EQ(info.current_text, "");
    EXPECT_FALSE(info.selected.has_value());

    // Builds a description directly, with no frame or context. With both optional arguments empty
    // the label stays empty.
    const WidgetInfo text = text_widget_info(false, std::nullopt, "abc", std::nullopt);
    EXPECT_FALSE(text.label.has_value());
    EXPECT_FALSE(text.enabled);
}

TEST(KitWidgetInfo, TextFieldValidationMarksAndClears) {
    HeadlessKit kit;
    kit.context().set_accessibility(true);
    const auto field = [&](std::optional<std::string_view> label, FieldValidation v) {
        return kit.frame({}, [&](Context& ctx) {
            ctx.create_access_node(widget);
            // The node is seeded with an old description and an invalid mark before the call.
            // Without this, the cases that expect neither would pass even if the call wrote
            // nothing.
            ctx.edit_access_node(widget, [](AccessNode& n) { n.description = "stale"; n.invalid = true; });
            text_field_widget_info(ctx, widget, label, "Name", v);
        }).access_nodes.at(widget);
    };
    // An error with an empty message still marks the field invalid, but an empty text is not kept
    // as a description. The missing label falls back to "Name".
    AccessNode n = field(std::nullopt, {FieldValidation::Kind::Error, ""});
    EXPECT_TRUE(n.invalid);
    EXPECT_FALSE(n.description.has_value());
    EXPECT_EQ(n.label, "Name");
    n = field("Rig name", {FieldValidation::Kind::Error, "Name is taken"});
    EXPECT_TRUE(n.invalid);
    EXPECT_EQ(n.description, "Name is taken");
    EXPECT_EQ(n.label, "Rig name");
    // A warning passes on its message without making the field invalid.
    n = field("Rig name", {FieldValidation::Kind::Warning, "Long names are cut"});
    EXPECT_FALSE(n.invalid);
    EXPECT_EQ(n.description, "Long names are cut");
    // For None and Valid the message is dropped, and the old description is cleared with it.
    n = field("Rig name", {FieldValidation::Kind::None, "ignored"});
    EXPECT_FALSE(n.invalid);
    EXPECT_FALSE(n.description.has_value());
    n = field("Rig name", {FieldValidation::Kind::Valid, "ignored"});
    EXPECT_FALSE(n.description.has_value());

    // No node: nothing is written and nothing fails.
    kit.context().set_accessibility(false);
    const FrameOutput off = kit.frame({}, [&](Context& ctx) {
        text_field_widget_info(ctx, widget, "x", std::nullopt, {FieldValidation::Kind::Error, "bad"});
    });
    EXPECT_TRUE(off.access_nodes.empty());
}

TEST(KitWidgetInfo, NoDescriptionIsBuiltWithoutEventOrNode) {
    HeadlessKit kit;
    int built = 0;
    // The tree is off and the response is quiet, so nothing could take a description and the
    // builder must not be called.
    kit.frame({}, [&](Context& ctx) {
        emit_widget_info(ctx, quiet(), [&] {
            ++built;
            return WidgetInfo{};
        });
    });
    EXPECT_EQ(built, 0);
    Response click = quiet();
    click.clicked = true;
    // An event needs its description even while the tree is off, so the builder now runs once. The
    // count carries on from the 0 above.
    const FrameOutput out = kit.frame({}, [&](Context& ctx) {
        emit_widget_info(ctx, click, [&] {
            ++built;
            return WidgetInfo{};
        });
    });
    EXPECT_EQ(built, 1);
    EXPECT_EQ(out.access_events.size(), 1u);
}

}  // namespace
}  // namespace tv::kit
