/*
 * Checks what the description helpers write into a control's accessibility node: label, role,
 * value, text and the enabled and selected flags. Each case runs one helper inside a single
 * headless frame in a chosen language and inspects the node that frame returns. No real control is
 * drawn, so the results depend only on the helper's arguments and the active language.
 */
#include "../kit/kit_fixture.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "ui/access/descriptions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tv::ui {
namespace {

using kit::Language;
using kit::WidgetKind;

// The one id shared by the node and the response; a helper finds its node through it.
const kit::Id widget = kit::root_id("descriptions-test").with("widget");

// The node one helper leaves for a control that sensed nothing this frame.
kit::AccessNode described(Language language, const std::function<void(kit::Context&, const kit::Response&)>& helper) {
    // A new kit for each call keeps the language and the nodes of one case out of the next.
    kit::test::HeadlessKit kit;
    // Must be on before the frame runs, since the frame's output is where the node is read from.
    kit.context().set_accessibility(true);
    kit::write_active_language(kit.context(), language);
    const kit::FrameOutput out = kit.frame({}, [&](kit::Context& ctx) {
        // The node is made by hand because no widget is there to create it; the helper then fills
        // it in.
        ctx.create_access_node(widget);
        kit::Response quiet;
        quiet.id = widget;
        helper(ctx, quiet);
    });
    return out.access_nodes.at(widget);
}

TEST(UiDescriptions, CatalogLabelsFollowTheLanguageAndFixedOnesDoNot) {
    const kit::AccessNode reset = described(Language::ChineseSimplified, [](kit::Context& c, const kit::Response& r) {
        card_reset_description(c, r, "Lead");
    });
    EXPECT_EQ(reset.label, "\u91cd\u7f6e Lead");
    EXPECT_EQ(reset.role, WidgetKind::Button);

    const kit::AccessNode remove = described(Language::German, [](kit::Context& c, const kit::Response& r) {
        card_remove_description(c, r, "Delay");
    });
    EXPECT_NE(remove.label, "Remove Delay");  // translated
    EXPECT_NE(remove.label->find("Delay"), std::string::npos);

    const kit::AccessNode del = described(Language::ChineseSimplified, [](kit::Context& c, const kit::Response& r) {
        rig_delete_description(c, r, "Lead");
    });
    // This label stays English even though the language is Chinese, unlike the reset label above.
    EXPECT_EQ(del.label, "Delete Lead");

    const kit::AccessNode looper = described(Language::ChineseTraditional, [](kit::Context& c, const kit::Response& r) {
        looper_record_description(c, r, false);
    });
    EXPECT_EQ(looper.label, "\u5faa\u73af\u5668\u5f55\u97f3\u6216\u53e0\u5f55");
    EXPECT_FALSE(looper.enabled);

    // Casting the counter relies on the languages being numbered from 0 without gaps. The label
    // has to be identical in each of them.
    for (int l = 0; l < kit::language_count; ++l) {
        const kit::AccessNode logo = described(static_cast<Language>(l), [](kit::Context& c, const kit::Response& r) {
            about_logo_description(c, r);
        });
        EXPECT_EQ(logo.label, "Tessarvolind \u00b7 About") << l;
        EXPECT_EQ(logo.role, WidgetKind::Other);
    }
}

TEST(UiDescriptions, ToggleWithoutOptionLabelsReadsTheCatalogsOffAndOn) {
    for (const Language language : {Language::English, Language::Russian, Language::ChineseSimplified}) {
        for (const bool on : {false, true}) {
            // The expected words are looked up inside the callback, because the catalog needs the
            // context that carries the language and that context is gone once described() returns.
            std::string expected;
            const kit::AccessNode node = described(language, [&](kit::Context& c, const kit::Response& r) {
                expected = std::string(kit::studio_text(c, "Bright")) + " " + std::string(kit::studio_text(c, on ? "On" : "Off"));
                toggle_switch_description(c, r, true, "Bright", std::nullopt, on);
            });
            EXPECT_EQ(node.label, expected);
            EXPECT_EQ(node.selected, on);
        }
    }
    // The pair holds the off label first and the on label second, so true picks "Stereo".
    const kit::AccessNode named = described(Language::English, [](kit::Context& c, const kit::Response& r) {
        toggle_switch_description(c, r, true, "Mode", std::pair<std::string_view, std::string_view>{"Mono", "Stereo"}, true);
    });
    EXPECT_EQ(named.label, "Mode Stereo");
    const kit::AccessNode off = described(Language::Russian, [](kit::Context& c, const kit::Response& r) {
        toggle_switch_description(c, r, true, "Bright", std::nullopt, false);
    });
    EXPECT_NE(off.label, "Bright Off");  // the Russian catalog's words
}

TEST(UiDescriptions, ValueControlsAreSlidersWithTheirValues) {
    // The label joins caption and value text with a space, while the number itself is kept
    // separately as the node's value.
    const kit::AccessNode fader = described(Language::English, [](kit::Context& c, const kit::Response& r) {
        fader_description(c, r, false, "Gain", -6.0, "-6.0 dB");
    });
    EXPECT_EQ(fader.role, WidgetKind::Slider);
    EXPECT_EQ(fader.value, -6.0);
    EXPECT_EQ(fader.label, "Gain -6.0 dB");
    EXPECT_FALSE(fader.enabled);  // a bypassed module's fader

    // With an empty caption the label must not begin with the joining space.
    const kit::AccessNode knob = described(Language::English, [](kit::Context& c, const kit::Response& r) {
        knob_description(c, r, true, "", 0.5, "50 %");
    });
    EXPECT_EQ(knob.role, WidgetKind::Slider);
    EXPECT_EQ(knob.label, "50 %");  // no caption: the value text
    EXPECT_EQ(knob.text, "50 %");

    const kit::AccessNode timing = described(Language::English, [](kit::Context& c, const kit::Response& r) {
        timing_choice_description(c, r, true, "1/8");
    });
    EXPECT_EQ(timing.role, WidgetKind::ComboBox);
}

}  // namespace
}  // namespace tv::ui
