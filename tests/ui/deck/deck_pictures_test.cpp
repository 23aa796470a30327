/*
 * Draws the title bar, deck and rack toolbar into pictures and checks by pixel where the deck lies
 * and whether the unsaved dot shows. Every look runs through the same scenes, and each scene first
 * puts the app and popover state in place, then draws through a closure and probes the result.
 * State is shared by all scenes through the fixture's app and the screen's context, so a scene has
 * to write each setting it depends on, even when that is "off".
 */
#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/deck/deck.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/rack_toolbar.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::near;
using kit::test::Pixels;

// As wide as the widest scene, so the narrower ones leave window background to the right of the
// deck.
constexpr int screen_w = 1180;
constexpr int screen_h = 520;

// The title bar and the deck at three window widths, then with the peak guard popover
// and the Add FX popover open; dark in Russian, light in Japanese. The deck's content
// starts 12 in from the window edge.
class UiDeckPictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    UiDeckPictures() : PictureTest(screen_w, screen_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        const kit::test::PictureLook shots[] = {
            {"dark-ru", true, kit::Language::Russian},
            {"light-ja", false, kit::Language::Japanese},
        };
        // Taken once before any scene edits the rig, so that every scene can start from the
        // unedited state.
        const engine::RackState saved = app->rig.active;
        for (const kit::test::PictureLook& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            const TitleBarPalette palette{shot.dark ? Color::hex(0x15171E) : Color::hex(0xFFFFFF),
                                          shot.dark ? Color::hex(0x3A4052) : Color::hex(0xC4CAD6)};
            const Color background = shot.dark ? window_background_dark : window_background_light;

            struct Scene {
                std::string name;
                int width;
                bool guard_open;
                bool add_fx_open;
                // Says whether the rig is edited before drawing, and so also whether the amber dot
                // is expected.
                bool dirty;
            } scenes[] = {
                {"1180", 1180, false, false, true}, {"1180-clean", 1180, false, false, false},
                {"900", 900, false, false, false},  {"700", 700, false, false, true},
                {"guard-open", 900, true, false, true}, {"add-fx-open", 900, false, true, false},
            };
            for (const Scene& scene : scenes) {
                SCOPED_TRACE(scene.name);
                // Written for every scene, which also closes the popover that an earlier scene
                // opened.
                app->ui.add_fx_open = scene.add_fx_open;
                app->rig.active = saved;
                // Any difference from the saved rig counts as unsaved; the level is raised by 1.5
                // dB after the reset above, so the edits do not add up from scene to scene.
                if (scene.dirty) app->rig.active.master.level_db += 1.5f;
                // The guard scene is also marked dirty, so changing the guard here does not upset
                // what is expected of the dot.
                if (scene.guard_open) app->rig.active.master.guard.mode = fx::PeakGuardMode::TruePeak;
                // This flag is kept in the context under the deck's id and not in app->ui, so it
                // has to be set separately.
                set_peak_guard_open(screen.context(), deck_id, scene.guard_open);
                const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                    // Limits the drawing to the scene's width while the picture keeps its full
                    // 1180.
                    const kit::RegionRightEdge edge(static_cast<float>(scene.width));
                    show_title_bar(root, palette, true, [](kit::Ui&, bool) { return std::uint8_t{0}; });
                    // Built inside the closure from the state set above. The actions gathered next
                    // to it are dropped at the end of the frame, so drawing changes nothing in the
                    // rig.
                    const app::AppView view = app::app_view(*app);
                    app::FrameActions actions;
                    draw_deck(root, view, app->ui, actions);
                    kit::add_space(root, 10.0f);
                    // Moves the cursor in to x 12 and keeps its y, so the toolbar starts in line
                    // with the deck's content.
                    kit::set_cursor_position(root, {12.0f, kit::cursor_position(root).y});
                    draw_rack_toolbar(root, view, app->ui, actions);
                });
                Pixels p;
                ASSERT_TRUE(kit::test::take_picture(screen, "ui-deck-" + scene.name + "-" + shot.name + ".png", ui, p,
                                                    {.settle = 6}));

                // The deck fills 44..84 under the title bar; its bottom rule covers row 83.
                const int x = 8;  // inside the left margin, clear of the controls
                // The deck is 40 high from y 44, so 64 is its middle, 82 lies just above the rule
                // and 83 is its last row.
                EXPECT_TRUE(near(p.at(x, 44 + 20), theme.surface)) << "deck surface at the middle row";
                EXPECT_TRUE(near(p.at(x, 44 + 38), theme.surface)) << "deck surface just above the rule";
                EXPECT_FALSE(near(p.at(x, 83), theme.surface, 1)) << "the rule at the bottom";
                EXPECT_TRUE(near(p.at(x, 86), background)) << "the window below 84";
                EXPECT_TRUE(near(p.at(scene.width - 4, 44 + 20), theme.surface)) << "the deck spans the width";
                // The amber dot of unsaved edits sits 9 left of the name cell's right edge.
                // The cell starts after the frame's left edge (12), its margin (2) and the arrow (24).
                const int dot_x = static_cast<int>(std::lround(38.0f + rig_name_width(scene.width - 24.0f) - 9.0f));
                bool amber = false;
                // Five columns around the centre are tried, so that rounding cannot miss the dot,
                // and the scan stops at the first hit.
                for (int ax = dot_x - 2; ax <= dot_x + 2 && !amber; ++ax) {
                    const std::uint8_t* px = p.at(ax, 64);
                    // Amber is taken as strong red, middling green and little blue, which leaves
                    // room for blended edge pixels.
                    amber = px[0] > 200 && px[1] > 120 && px[1] < 180 && px[2] < 60;
                }
                EXPECT_EQ(amber, scene.dirty) << "amber only with unsaved edits";
                // At full width the probe would fall at x 1186, outside the picture; a 900 scene
                // is probed at 906.
                if (scene.width < screen_w) {
                    EXPECT_TRUE(near(p.at(scene.width + 6, 44 + 20), background)) << "and ends there";
                }
            }
        }
    }
};

const bool registered = kit::test::register_picture_test<UiDeckPictures>(
    "UiDeckPictures", "DeckAtThreeWidthsAndItsPopovers", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
