/*
 * Checks, without drawing, that the tuner, settings and save panel specs carry the expected id,
 * width and icon and share their texts and ways of closing.
 */
#include "ui/modals/shell_modals.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

TEST(UiShellModals, SpecsCarryTheirIdsSizesIconsAndClosing) {
    // All three specs get these same texts, so "Tuner" is the expected title even for settings:
    // the title comes from the argument.
    const ModalTexts texts{"Tuner", "Close", "Standard E"};
    struct Case {
        kit::ModalSpec spec;
        kit::Id id;
        float width;
        kit::KitIcon icon;
    };
    const Case cases[] = {
        {tuner_modal_spec(texts), kit::root_id("tessarvolind-tuner-modal"), 410.0f, kit::icons::tuning_fork},
        {settings_modal_spec(texts), kit::root_id("tessarvolind-settings"), 560.0f, kit::icons::settings},
        {save_panel_modal_spec(texts), kit::root_id("tessarvolind-save-voice"), 450.0f, kit::icons::save},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.spec.id, c.id);
        EXPECT_EQ(c.spec.width, c.width);
        EXPECT_EQ(c.spec.icon, c.icon);
        EXPECT_EQ(c.spec.icon_tone, kit::Tone::Info);
        EXPECT_TRUE(c.spec.show_close && c.spec.close_on_scrim && c.spec.close_on_escape);
        EXPECT_FALSE(c.spec.startup);
        // Tested as set or not set: no spec gives a greatest height.
        EXPECT_FALSE(c.spec.max_height);
        EXPECT_EQ(c.spec.title, "Tuner");
        EXPECT_EQ(c.spec.subtitle, "Standard E");
    }
}

}  // namespace
}  // namespace tv::ui
