/*
 * Renders the menu bar, the settings modal, the save panel and the confirmation dialog to pictures
 * and checks selected pixels in them. Each group walks through a list of shots that vary theme,
 * language and content, and each shot sets its own theme and language before drawing. Where a
 * position depends on the layout, it is taken from the popup's rect or from a log of the rects
 * allocated during the frame. The pixel checks compare against palette and theme colours, so they
 * hold without stored reference images. All groups draw on the same screen, one after another.
 */
#include "../picture_frame.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/dialogs/confirm_dialog.hpp"
#include "ui/dialogs/panel_card.hpp"
#include "ui/dialogs/save_panel.hpp"
#include "ui/dialogs/settings_modal.hpp"
#include "ui/menus/menu_bar.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::GlScreen;
using kit::test::near;
using kit::test::Pixels;

// The probe positions below are derived from this size or are fixed pixels within it, so a change
// here moves what they hit.
constexpr int screen_w = 720;
constexpr int screen_h = 900;

using kit::test::picture_theme;

// Rows of the column at x whose pixel is the colour.
int rows_of(const Pixels& p, int x, Color c, int slack = 3) {
    // The count ignores whether the rows touch, so a panel interrupted by text or cards still adds
    // up.
    int n = 0;
    for (int y = 0; y < p.height; ++y) n += near(p.at(x, y), c, slack) ? 1 : 0;
    return n;
}

std::string picture(const std::string& name) { return "ui-dialog-" + name + ".png"; }

// The app's cards drawn this frame, by the framed regions the card frame takes.
// The rows inside a card start right of its margin, so the cards are the wide ones
// furthest left.
std::vector<kit::Rect> wide_frames(const std::vector<std::pair<kit::Id, kit::Rect>>& sensed, float min_width) {
    // Two passes are needed because the left edge is known only after all candidates have been
    // seen. With wide rects starting at 40, 56 and 40, the smallest is 40 and the one at 56 is
    // dropped. The order of the log is kept, so front() is the card allocated first. If nothing is
    // wide enough the result is empty, which the callers assert against.
    std::vector<kit::Rect> wide;
    // Larger than any position on the screen, so the first candidate replaces it.
    float left = 1e9f;
    for (const auto& [id, rect] : sensed)
        if (rect.width() >= min_width && rect.height() > 30.0f && rect.height() < 400.0f) {
            wide.push_back(rect);
            left = std::min(left, rect.min.x);
        }
    std::vector<kit::Rect> out;
    // The half pixel absorbs rounding between cards that share an edge.
    for (const kit::Rect& r : wide)
        if (r.min.x < left + 0.5f) out.push_back(r);
    return out;
}

class UiDialogPictures : public kit::test::PictureTest<> {
public:
    UiDialogPictures() : PictureTest(screen_w, screen_h) {}

    // The title bar with an open menu: Edit in German (English texts), Rig in Chinese.
    static void menus(GlScreen& screen) {
        constexpr int w = screen_w;
        constexpr int h = screen_h;
        struct Shot {
            const char* name;
            bool dark;
            kit::Language language;
            std::string_view menu;
        } shots[] = {
            {"menu-dark-de", true, kit::Language::German, "Edit"},
            {"menu-light-zh", false, kit::Language::ChineseSimplified, "音色"},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            const TitleBarPalette palette{shot.dark ? Color::hex(0x15171E) : Color::hex(0xFFFFFF),
                                          shot.dark ? Color::hex(0x3A4052) : Color::hex(0xC4CAD6)};
            MenuBarInputs inputs;
            inputs.current_user_rig = "Mein Ton";
            inputs.can_undo = true;
            inputs.bypass = true;
            // Lives outside the drawing callback, so the menu bar sees the same state in each
            // frame of the shot.
            app::UiState view;
            // Filled in while the bar is drawn, because the popup's id is computed from the bar's
            // own Ui.
            std::optional<kit::Id> popup;
            const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                show_title_bar(root, palette, true, [&](kit::Ui& bar, bool) {
                    popup = menu_popup_id(bar, shot.menu);
                    app::FrameActions actions;
                    draw_menu_bar(bar, inputs, actions, view);
                    return std::uint8_t{0};
                });
            });
            // This first render exists to learn the popup's id. Only then can the popup be opened,
            // and the picture is taken with it open.
            screen.render(0.5f, 0.5f, 0.5f, ui);
            ASSERT_TRUE(popup);
            kit::set_popup_open(screen.context(), *popup, true);
            Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, picture(shot.name), ui, p));
            const std::optional<kit::Rect> menu = kit::popup_rect(screen.context(), *popup);
            ASSERT_TRUE(menu);
            EXPECT_GE(menu->width(), kit::menu_min_width) << "never narrower than the minimum";
            // Allows the menu to begin up to 12 pixels above the lower edge of the bar.
            EXPECT_GT(menu->min.y, title_bar_height - 12.0f) << "below its title";
            // Near the menu's right edge, clear of labels and hints: the popup's own fill,
            // which stands apart from the window background below the bar.
            const int x = static_cast<int>(menu->max.x - 4.0f);
            const int y = static_cast<int>(menu->center().y);
            const Color window = shot.dark ? window_background_dark : window_background_light;
            // Uses a tighter tolerance than the default, because here the two colours have to be
            // told apart and not matched.
            EXPECT_FALSE(near(p.at(x, y), window, 2)) << "popup fill";
            EXPECT_TRUE(near(p.at(w - 10, h - 10), window)) << "window background outside the menu";
            // At x 480 and y 22, to the right of the middle of the bar.
            EXPECT_TRUE(near(p.at(w / 2 + 120, 22), palette.fill)) << "title bar fill";
        }
    }

    // The settings modal, dark in English and light in Chinese, with a running session; in
    // Portuguese its first card title carries an accent on a capital ("Áudio").
    static void settings(GlScreen& screen) {
        constexpr int w = screen_w;
        struct Shot {
            const char* name;
            bool dark;
            kit::Language language;
            bool hosted;
        } shots[] = {
            {"settings-dark-en", true, kit::Language::English, false},
            {"settings-light-zh", false, kit::Language::ChineseSimplified, false},
            {"settings-dark-ru-hosted", true, kit::Language::Russian, true},
            {"settings-dark-pt", true, kit::Language::Portuguese, false},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            SettingsInputs inputs;
            inputs.settings_open = true;
            inputs.hosted = shot.hosted;
            inputs.devices.outputs = {"USB Audio CODEC", "HDA Intel PCH"};
            inputs.devices.inputs = {"USB Audio CODEC"};
            inputs.audio.input = "USB Audio CODEC";
            // The status names the same device as the chosen input, so the modal shows a session
            // running at 48000 with 256.
            inputs.status = AudioStatus{"USB Audio CODEC", inputs.audio, 48000, 256};
            inputs.theme.appearance = shot.dark ? app::AppearanceMode::Dark : app::AppearanceMode::Light;
            // Outlives the callback, which is run for more than one frame. Clearing it at the
            // start of each run leaves the rects of the last frame, the one that matches the
            // picture.
            std::vector<std::pair<kit::Id, kit::Rect>> sensed;
            auto ui = [&](kit::Context& ctx) {
                kit::install_theme(theme, ctx);
                shell_panel_frame(ctx, shot.dark);
                app::FrameActions actions;
                sensed.clear();
                // Logging is switched on around the modal only, so the rects of the shell panel
                // behind it do not get in. Resetting the pointer also keeps later drawing from
                // writing to the vector after it has gone.
                kit::detail::allocation_rect_log = &sensed;
                show_settings_modal(ctx, inputs, actions);
                kit::detail::allocation_rect_log = nullptr;
            };
            Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, picture(shot.name), ui, p, {.settle = 6}));
            // The minimum width leaves out the narrower controls within the cards.
            const std::vector<kit::Rect> cards = wide_frames(sensed, 400.0f);
            ASSERT_FALSE(cards.empty());
            const PanelCardColors colors = panel_card_colors(theme);
            const kit::Rect first = cards.front();
            // In the card's left margin, mid-height: its fill; on its top edge: its outline.
            EXPECT_TRUE(near(p.at(static_cast<int>(first.min.x + 6.0f), static_cast<int>(first.min.y + 5.0f)), colors.fill))
                << "card fill";
            const int edge_x = static_cast<int>(first.center().x);
            // A card may start at a fraction of a pixel, so its outline can fall on either of two
            // rows. For a top edge at 120.4 rows 120 and 121 are tested, and one of them differing
            // from the fill is enough.
            const int edge_y = static_cast<int>(std::floor(first.min.y));
            EXPECT_TRUE(!near(p.at(edge_x, edge_y), colors.fill, 1) || !near(p.at(edge_x, edge_y + 1), colors.fill, 1))
                << "card outline";
            // Counts down the middle column, at x 360, where the panel's own colour shows around
            // the cards.
            EXPECT_GE(rows_of(p, w / 2, theme.raised), 20) << "modal panel";
        }
    }

    // The save panel: an own rig with a draft naming a factory rig (dark, Russian: the
    // texts are English), and a factory rig in Chinese (light).
    static void save_panel(GlScreen& screen) {
        constexpr int w = screen_w;
        // The number beside each name is its bank, and 0 is the factory bank. The draft of the
        // first shot differs from the factory name only in its capitals.
        const std::vector<app::RigListEntry> entries{{"Crystal Studio Clean", 0}, {"Мой звук", 1}};
        struct Shot {
            const char* name;
            bool dark;
            kit::Language language;
            CurrentRig rig;
            std::string draft;
        } shots[] = {
            {"save-dark-ru", true, kit::Language::Russian, {"Мой звук", 1, entries}, "crystal studio clean"},
            {"save-light-zh", false, kit::Language::ChineseSimplified, {"Crystal Studio Clean", 0, entries}, ""},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            app::UiState view;
            view.save_panel_open = true;
            view.rig_name_text = shot.draft;
            std::vector<std::pair<kit::Id, kit::Rect>> sensed;
            const engine::RackState rack = engine::RackState::make_default();
            // The shot is const, so a copy takes the rack pointer and the edited flag. The rack it
            // points to is declared above and stays alive for all the frames of the shot.
            CurrentRig rig = shot.rig;
            rig.rack = &rack;
            // Only the dark shot shows a rig with unsaved edits.
            rig.edited = shot.dark;
            auto ui = [&](kit::Context& ctx) {
                kit::install_theme(theme, ctx);
                shell_panel_frame(ctx, shot.dark);
                app::FrameActions actions;
                sensed.clear();
                kit::detail::allocation_rect_log = &sensed;
                show_save_panel(ctx, rig, view, actions);
                kit::detail::allocation_rect_log = nullptr;
            };
            Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, picture(shot.name), ui, p, {.settle = 6}));
            // A smaller minimum than for the settings modal; with 400 a narrower summary card
            // would be missed.
            const std::vector<kit::Rect> cards = wide_frames(sensed, 300.0f);
            ASSERT_FALSE(cards.empty());
            const kit::Rect card = cards.front();
            // Six pixels in from the left edge at mid-height, within the card's margin and clear
            // of its text.
            EXPECT_TRUE(near(p.at(static_cast<int>(card.min.x + 6.0f), static_cast<int>(card.center().y)),
                             panel_card_colors(theme).fill))
                << "summary card fill";
            EXPECT_GE(rows_of(p, w / 2, theme.raised), 20) << "modal panel";
        }
    }

    // A delete question (dark, German: English texts) and the quit question of a factory
    // rig (light, Traditional Chinese).
    static void confirmations(GlScreen& screen) {
        constexpr int w = screen_w;
        constexpr int h = screen_h;
        struct Shot {
            const char* name;
            bool dark;
            kit::Language language;
            app::PendingDialog pending;
        } shots[] = {
            {"confirm-delete-dark-de", true, kit::Language::German, app::pending::DeleteRig{"Mein \"Ton\""}},
            {"confirm-quit-light-zh", false, kit::Language::ChineseTraditional, app::pending::QuitUnsaved{false}},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            auto ui = [&](kit::Context& ctx) {
                kit::install_theme(theme, ctx);
                shell_panel_frame(ctx, shot.dark);
                // The actions are dropped and the pending question never changes, so the dialog
                // stays up for the whole shot.
                app::FrameActions actions;
                confirm_dialog(ctx, shot.pending, actions);
            };
            Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, picture(shot.name), ui, p, {.settle = 6}));
            const Color window = shot.dark ? window_background_dark : window_background_light;
            // Close to the left edge at mid-height, beside the dialog. A scrim has to shift the
            // window colour there by more than the tolerance of 1.
            EXPECT_FALSE(near(p.at(4, h / 2), window, 1)) << "scrim over the window";
            // Column 210, left of the middle, so the count does not depend on what is drawn at the
            // centre of the dialog.
            EXPECT_GE(rows_of(p, w / 2 - 150, theme.raised), 40) << "dialog panel";
        }
    }

    // The groups run in sequence as one test, and the shot names recorded by each loop tell which
    // picture failed.
    void pictures(GlScreen& screen) override {
        menus(screen);
        settings(screen);
        save_panel(screen);
        confirmations(screen);
    }
};

// The initialiser of this constant performs the registration before the tests run, as no TEST
// macro does it here. The file and line passed along tie the test to this place.
const bool registered = kit::test::register_picture_test<UiDialogPictures>(
    "UiDialogPictures", "MenusSettingsSavePanelAndConfirmations", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
