/*
 * Draws the tuner, the looper transport, the output meter and the master column in a dark German
 * and a light Chinese look, and checks chosen pixels of the results. One lambda takes the still
 * scenes and returns the pixels together with the scene's origin, from which the tuner and looper
 * probes are measured. The master column first goes through a drag over several input frames, with
 * each frame's actions applied to the app, so the last picture depends on control, action and rig
 * together. Both looks share one app, so the level that the drag changes is put back at the end of
 * each.
 */
#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/actions/action_dispatcher.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/panels/looper_transport.hpp"
#include "ui/panels/master_meter.hpp"
#include "ui/panels/tuner_panel.hpp"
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

constexpr int screen_w = 780;
constexpr int screen_h = 560;
// The in-tune probe works out the gauge's centre and radius from this width, so the scene and the
// probe stay together when it changes.
constexpr float tuner_w = 240.0f;

// Blue is not tested: strong red with weak green is enough, so (240, 70, 70) passes while white
// fails on its green.
bool reddish(const std::uint8_t* px) { return px[0] > 150 && px[1] < 120; }

// Only the cents differ between the tuner scenes; the note and pitch stay fixed, so a difference
// in the pictures comes from the deviation.
engine::TunerReading reading(float cents) {
    return {.note = "E", .frequency = 82.41f, .octave = 2, .cents = cents, .confidence = 0.9f};
}

class UiPanelPictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    UiPanelPictures() : PictureTest(screen_w, screen_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        const kit::test::PictureLook shots[] = {
            {"dark-de", true, kit::Language::German},
            {"light-zh", false, kit::Language::ChineseSimplified},
        };
        for (const kit::test::PictureLook& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            // The scenes install the theme themselves but not the language, so it has to be in the
            // context before the first of them runs.
            kit::write_active_language(screen.context(), shot.language);
            const app::AppView view = app::app_view(*app);
            app::UiState state;

            // One scene per picture, drawn from the root's first cursor at most `width` wide.
            const auto shoot = [&](const std::string& name, float width, const std::function<void(kit::Ui&)>& body) {
                // Filled in while the frame runs, so it holds the origin only after the picture
                // has been taken.
                kit::Vec2 at{};
                const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                    at = kit::cursor_position(root);
                    // A named object lives until body has returned; a temporary would be destroyed
                    // before anything is drawn.
                    const kit::RegionRightEdge edge(at.x + width);
                    body(root);
                });
                Pixels p;
                // The lambda returns a value, so ASSERT would not compile here. A failed picture
                // is recorded and the pixel checks still run.
                EXPECT_TRUE(kit::test::take_picture(screen, "ui-" + name + "-" + shot.name + ".png", ui, p));
                return std::pair{p, at};
            };

            // The gauge has a dark ground in both looks, only a slightly different one.
            const Color gauge_bg = Color::hex(shot.dark ? 0x080A11 : 0x0F121C);
            const std::pair<const char*, std::optional<engine::TunerReading>> tunings[] = {
                {"tuner-in-tune", reading(0.0f)}, {"tuner-flat", reading(-18.0f)}, {"tuner-silent", std::nullopt}};
            state.tuning_reference = 3;  // seven strings: the chips wrap
            for (const auto& [name, r] : tunings) {
                const auto [p, at] = shoot(name, tuner_w, [&](kit::Ui& ui) {
                    draw_tuner_panel(ui, r, state.tuning_reference, r.has_value(), false);
                });
                EXPECT_TRUE(near(p.at(static_cast<int>(at.x + 8), static_cast<int>(at.y + 33)), gauge_bg)) << name;
                // Compared as a string view, because == on two const char pointers would compare
                // addresses.
                if (std::string_view(name) != "tuner-in-tune") continue;
                // In tune the centre zone is lit: a point on it just right of the needle.
                const float radius = std::min(tuner_w * 0.4f, 52.0f);
                // The angle is measured from straight up, so the sine moves right and the cosine
                // moves up. With a width of 240 the radius is min(96, 52) = 52 and the pivot lies
                // 120 right of the origin and 66 - 8 = 58 below it.
                const float a = 0.05f * tuner_half_sweep;
                const std::uint8_t* zone = p.at(static_cast<int>(at.x + tuner_w / 2 + radius * std::sin(a)),
                                                static_cast<int>(std::round(at.y + 66 - 8 - radius * std::cos(a))));
                // The green test alone would let the amber 0xF59E0B through, as its green is 158;
                // the limit on red, where amber has 245, rules it out.
                EXPECT_GT(zone[1], 150) << "green lit centre";
                EXPECT_LT(zone[0], 140);
            }

            const std::array<LooperInputs, 5> loopers{{{0, 0.0f, 0.0f, 0}, {1, 0.5f, 3.04f, 0}, {2, 0.5f, 2.5f, 0},
                                                       {3, 0.5f, 2.5f, 3}, {4, 0.5f, 2.5f, 2}}};
            const auto [lp, lat] = shoot("looper", 400.0f, [&](kit::Ui& ui) {
                // Needed by the call but dropped: the picture gets no input, so only the drawing
                // matters.
                app::FrameActions actions;
                for (const LooperInputs& l : loopers) {
                    draw_looper_transport(ui, l, true, shot.language == kit::Language::ChineseSimplified, actions);
                    kit::add_space(ui, 12.0f);
                }
            });
            // Recording at p 0.5 (the second row): arc on the ring's right, none on its left.
            float row_y = lat.y;
            // Both point into the pixels of lp and are set together by the first match, so a null
            // right also means a null left.
            const std::uint8_t* right = nullptr;
            const std::uint8_t* left = nullptr;
            // Scans down from 30 to 79 below the origin and stops at the first red pixel. The
            // ring's centre column is 12 right of the origin, so the columns 20 and 4 lie on its
            // two sides.
            for (int y = static_cast<int>(lat.y) + 30; y < static_cast<int>(lat.y) + 80 && !right; ++y)
                if (reddish(lp.at(static_cast<int>(lat.x + 12 + 8), y))) {
                    row_y = static_cast<float>(y);
                    right = lp.at(static_cast<int>(lat.x + 12 + 8), y);
                    left = lp.at(static_cast<int>(lat.x + 12 - 8), y);
                }
            // Has to stop the test here, since the next check would read through a null pointer.
            ASSERT_TRUE(right) << "arc pixels right of the recording ring";
            EXPECT_FALSE(reddish(left)) << "none on its left, at y " << row_y;

            // The cast to int keeps the file name at output-236 instead of output-236.000000.
            for (const float width : {236.0f, 480.0f})
                shoot("output-" + std::to_string(static_cast<int>(width)), width, [&](kit::Ui& ui) {
                    app::FrameActions actions;
                    draw_output_meter(ui, view, state, actions, nullptr);
                });

            // The master column after its Level field was dragged to +7.5 dB: the frames'
            // actions are applied, so the field shows the level the rig now has.
            const float saved_level = app->rig.active.master.level_db;
            const float column_w = 240.0f;
            std::vector<std::pair<kit::Id, kit::Rect>> rects;
            // A placeholder until the first frame computes the real id.
            kit::Id field = kit::Id::from_hash(1);
            const auto master = [&](kit::Context& ctx) {
                kit::install_theme(theme, ctx);
                kit::Ui root(ctx);
                shell_panel_frame(ctx, theme.dark);
                // Builds the id from the root panel and the field's salt, the way the column does;
                // if either side changes, no logged rect matches and the lookup below fails.
                field = kit::id_with_index(kit::panel_id(root), kit::root_id("master-level").value());
                const kit::RegionRightEdge edge(kit::cursor_position(root).x + column_w);
                app::FrameActions actions;
                // Takes a new view in each frame, unlike the still scenes, because the level
                // changes during the drag.
                draw_master_meter(root, app::app_view(*app), state, actions);
                // Applied after drawing, so a new level becomes visible one frame later.
                app::apply_actions(*app, actions.actions);
            };
            const auto frame = [&](std::vector<kit::InputEvent> events) {
                rects.clear();
                // The log is a global pointer to a local vector. It is set for this one frame and
                // cleared again, so that later frames, such as the one for the picture, do not
                // write to it.
                kit::detail::allocation_rect_log = &rects;
                screen.render(0.0f, 0.0f, 0.0f, std::move(events), master);
                kit::detail::allocation_rect_log = nullptr;
            };
            frame({});
            std::optional<kit::Rect> r;
            for (const auto& [id, rect] : rects)
                if (id == field) r = rect;
            ASSERT_TRUE(r);
            // The track is inset 6 from the field on either side, and positions on it are given as
            // fractions of tw.
            const float t0 = r->min.x + 6.0f;
            const float tw = r->max.x - 6.0f - t0;
            const kit::Vec2 from{t0 + 0.5f * tw, r->center().y};
            // With 0 dB at two thirds and an even scale, 0.875 standing for +7.5 dB makes the
            // whole track 36 dB long: 0.875 * 36 - 24 = 7.5.
            const kit::Vec2 to{t0 + 0.875f * tw, r->center().y};
            // Hover, press, move and release each get a frame of their own, so the control sees
            // every change of the pointer separately.
            frame({kit::PointerMoved{from}});
            frame({kit::test::click_at(from, true)});
            frame({kit::PointerMoved{to}});
            frame({kit::test::click_at(to, false)});
            // Moves the pointer well below the field, so that no hover look gets into the picture.
            frame({kit::PointerMoved{{to.x, r->max.y + 200.0f}}});
            EXPECT_NEAR(app->rig.active.master.level_db, 7.5f, 0.05f);
            Pixels mp;
            EXPECT_TRUE(kit::test::take_picture(screen, "ui-master-level-dragged-" + std::string(shot.name) + ".png", master, mp));
            // The fill runs from 0 dB (two thirds along) to the value; without the level it is empty.
            const int fill_y = static_cast<int>(std::lround(r->max.y - 10.5f));
            // 0.78 lies between the 0 dB point at 0.667 and the value at 0.875, so it is filled;
            // 0.3 lies left of 0 dB and stays bare.
            const std::uint8_t* fill = mp.at(static_cast<int>(t0 + 0.78f * tw), fill_y);
            const std::uint8_t* groove = mp.at(static_cast<int>(t0 + 0.3f * tw), fill_y);
            // Compares the two points with each other instead of with fixed colours, so the same
            // check serves both themes; the fill must be nearer to the accent by more than 60.
            EXPECT_LT(kit::test::distance(fill, theme.accent) + 60, kit::test::distance(groove, theme.accent))
                << "the track is filled up to +7.5 dB: " << kit::test::rgb(fill) << " beside " << kit::test::rgb(groove);
            app->rig.active.master.level_db = saved_level;
        }
    }
};

// The initialiser runs before main, which makes the test known to the runner without a TEST macro.
const bool registered = kit::test::register_picture_test<UiPanelPictures>(
    "UiPanelPictures", "TunerLooperAndOutputDarkAndLight", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
