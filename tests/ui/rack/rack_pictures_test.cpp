/*
 * Draws the rack's parameter controls straight from module states, without a rack page, and checks
 * chosen pixels in the saved pictures. For a look, grids() lays out the primary controls of the
 * kinds and details() the detail pages and drag number fields. Both set the language, build a body
 * lambda that places regions on one panel and pass it to render(), which saves the picture and
 * returns its pixels. The body also notes where things landed, so the pixel checks can run only
 * after render(). Their offsets follow the controls' layout and must change with it.
 */
#include "../picture_frame.hpp"
#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/rack/drag_number.hpp"
#include "ui/rack/module_controls.hpp"
#include "ui/rack/parameter_controls.hpp"
#include "ui/rack/section_group.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Vec2;
using kit::test::GlScreen;
using kit::test::near;
using kit::test::Pixels;
using kit::test::rgb;

constexpr int screen_w = 1260;
constexpr int screen_h = 1000;
constexpr float column_w = 300.0f;


engine::ModuleState enabled(engine::ModuleKind k) {
    engine::ModuleState s = engine::default_module_state(k);
    s.enabled = true;
    return s;
}

// Draws `body` in a region of its own at `at`, `width` wide.
void placed(kit::Ui& root, Vec2 at, float width, const std::function<void(kit::Ui&)>& body) {
    // The id is made from the whole-number position, so {12, 420} gives 12 * 4096 + 420 = 49572.
    // Positions must not be negative, and two regions need different whole coordinates with y
    // below 4096, or they could share an id.
    const kit::Id id = kit::id_with_index(kit::root_id("rack-picture-area"),
                                          static_cast<std::uint64_t>(at.x) * 4096 + static_cast<std::uint64_t>(at.y));
    kit::overlay_area(root, id, at, [&](kit::Ui& region) {
        // Limits the region's width for as long as it lives, so it has to stay in scope while the
        // body draws.
        kit::RegionRightEdge edge(at.x + width);
        body(region);
    });
}

using Shot = kit::test::PictureLook;

// Every kind's primary grid on its module colour, and a second sheet with open detail
// pages and the two drag number fields; dark in German, light in Japanese.
class RackControlPictures : public kit::test::PictureTest<> {
public:
    RackControlPictures() : PictureTest(screen_w, screen_h) {}
    void pictures(GlScreen& screen) override {
        const Shot shots[] = {{"dark-de", true, kit::Language::German}, {"light-ja", false, kit::Language::Japanese}};
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            grids(screen, shot);
            details(screen, shot);
        }
    }

    static Pixels render(GlScreen& screen, const std::function<void(kit::Ui&)>& body, const kit::KitTheme& theme,
                         const std::string& file) {
        Pixels p;
        // EXPECT and not ASSERT, since ASSERT can return only from a void function. After a
        // failure the caller goes on with whatever p holds.
        EXPECT_TRUE(kit::test::take_picture(screen, file, test::on_shell_panel(theme, body), p));
        return p;
    }

    static void grids(GlScreen& screen, const Shot& shot) {
        kit::write_active_language(screen.context(), shot.language);
        const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
        std::array<engine::ModuleState, engine::module_kind_count> slots;
        // The index is the kind's number; the body and the toggle check below rely on that.
        for (std::size_t k = 0; k < slots.size(); ++k) slots[k] = enabled(static_cast<engine::ModuleKind>(k));
        // Set while the body draws and read after the picture is taken, to find the two cards
        // whose pixels are checked.
        Vec2 boost_at;
        Vec2 tremolo_at;
        const auto body = [&](kit::Ui& root) {
            // Collects what the controls queue and is dropped with the frame; nothing is applied
            // to a rig.
            app::FrameActions actions;
            Vec2 at{12.0f, 12.0f};
            for (std::size_t k = 0; k < slots.size(); ++k) {
                const auto kind = static_cast<std::uint8_t>(k);
                const auto& info = engine::module_kind_info(static_cast<engine::ModuleKind>(k));
                const CardControls card{engine::ModuleKind{kind}, &info, &slots[k], parse_hex_colour(info.colour), &actions};
                // These numbers have to stay the positions of Boost and Tremolo in ModuleKind,
                // because the checks below pair the two places with the colours and controls of
                // those kinds.
                if (kind == 3) boost_at = at;
                if (kind == 12) tremolo_at = at;
                float bottom = at.y;
                placed(root, at, column_w, [&](kit::Ui& r) {
                    draw_card_controls(r, card, 0, primary_control_count(engine::ModuleKind{kind}, info));
                    // Read from the region's own cursor, which ends below the rows just drawn; the
                    // next card starts 10 below it.
                    bottom = kit::cursor_position(r).y;
                });
                at.y = bottom + 10.0f;
                // Once the next card would start below 1000 - 200 = 800, a new column begins 312
                // further right. Columns at 12, 324, 636 and 948 fit, the last ending at 1248 of
                // 1260.
                if (at.y > screen_h - 200.0f) at = {at.x + column_w + 12.0f, 12.0f};
            }
        };
        const Pixels p = render(screen, body, theme, std::string("rack-grids-") + shot.name + ".png");
        // The boost's gain fader, control 0: its slot shows above the fill (default 5 dB of -12..18).
        const int cx = static_cast<int>(boost_at.x + 36.0f);
        // The default fills (5 + 12) / 30, about 57 % of the track from the bottom up. This row,
        // 19 below the card's top, is therefore still empty slot, while fill_y, 54 below it, is
        // inside the fill.
        const int slot_y = static_cast<int>(boost_at.y + 16.0f + 3.0f);
        const Color slot = shot.dark ? Color{12, 14, 22, 255} : Color{196, 202, 214, 255};
        EXPECT_TRUE(near(p.at(cx, slot_y), slot)) << "fader slot " << rgb(p.at(cx, slot_y));
        // The fill bar in the module colour near the track's bottom.
        const Color boost = parse_hex_colour(engine::module_kind_info(engine::ModuleKind::Boost).colour);
        // The light look adjusts the module colour for contrast with the raised surface, so the
        // raw colour would be the wrong one to expect there.
        const Color value = shot.dark ? boost : palette_ensure_contrast(boost, theme.raised);
        const int fill_y = static_cast<int>(boost_at.y + 74.0f - 16.0f - 4.0f);
        EXPECT_TRUE(near(p.at(cx, fill_y), value, 6)) << "fader fill " << rgb(p.at(cx, fill_y));
        // The tremolo's first toggle (off, in the first row): its knob sits left in the body.
        const auto& tremolo = engine::module_kind_info(engine::ModuleKind::Tremolo);
        // Ends as the index of the first toggle, which serves both as its place in the values and
        // as its column in the grid.
        std::size_t toggle = 0;
        while (toggle < tremolo.controls.size() && cell_widget(tremolo.controls[toggle]) != CellWidget::Toggle) ++toggle;
        // The position below knows only the first row of four; a toggle further on would be looked
        // for in the wrong place.
        ASSERT_LT(toggle, 4u) << "the toggle is in the first row";
        // The knob is on the left only when the toggle is off, so the value has to be in the lower
        // half for the check to make sense.
        ASSERT_LT(slots[12].values[toggle], 0.5f);
        // Cells are 76 apart and the off knob sits 7.5 left of the point 36 into its cell. For the
        // second cell that is 76 + 36 - 7.5 = 104.5 from the card's left.
        const int tx = static_cast<int>(tremolo_at.x + static_cast<float>(toggle) * 76.0f + 36.0f - 7.5f);
        const int ty = static_cast<int>(tremolo_at.y + 36.0f);
        const Color knob = shot.dark ? Color{218, 224, 234, 255} : Color{255, 255, 255, 255};
        EXPECT_TRUE(near(p.at(tx, ty), knob, 4)) << "toggle knob " << rgb(p.at(tx, ty));
    }

    static void details(GlScreen& screen, const Shot& shot) {
        kit::write_active_language(screen.context(), shot.language);
        const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
        engine::ModuleState comp = enabled(engine::ModuleKind::Comp);
        engine::ModuleState expander = enabled(engine::ModuleKind::Expander);
        // find_param() turns the name into the index of the value; 1 switches the parameter on.
        expander.values[*engine::module_kind_info(engine::ModuleKind::Expander).find_param("listen")] = 1.0f;
        engine::ModuleState pattern = enabled(engine::ModuleKind::PatternDelay);
        engine::ModuleState harmonic = enabled(engine::ModuleKind::HarmonicTremolo);
        // The fields edit these through pointers, so they live outside the body and keep their
        // values from frame to frame.
        float level = -6.0f;
        float tempo = 120.0f;
        kit::Rect level_rect;
        kit::Rect tempo_rect;
        bool opened = false;
        const auto body = [&](kit::Ui& root) {
            app::FrameActions actions;
            const kit::Id panel = kit::panel_id(root);
            // Runs in the first frame only. It has to happen inside a frame because the keys
            // contain the panel's id, and before the pages are drawn so that they find their
            // sections open.
            if (!opened) {
                opened = true;
                auto& ctx = root.context();
                // The key must be built just as the section builds its own, group id plus "open";
                // with any other key the section would stay as it was.
                ctx.write_temp<bool>(group_section_id(panel, module_detail_id(engine::ModuleKind::Comp), 0).with("open"), true);
                ctx.write_temp<bool>(group_section_id(panel, module_detail_id(engine::ModuleKind::Expander), 1).with("open"), true);
                ctx.write_temp<bool>(group_section_id(panel, module_detail_id(engine::ModuleKind::Expander), 2).with("open"), true);
                ctx.write_temp<bool>(group_section_id(panel, module_detail_id(engine::ModuleKind::HarmonicTremolo), 0).with("open"), true);
            }
            const auto detail = [&](Vec2 at, engine::ModuleKind k, engine::ModuleState& slot) {
                const auto& info = engine::module_kind_info(k);
                const CardControls card{engine::ModuleKind{k}, &info, &slot, parse_hex_colour(info.colour),
                                        &actions};
                // At 400 wide the pages span 12 to 412 and 430 to 830, which leaves the strip from
                // 860 for the drag fields.
                placed(root, at, 400.0f, [&](kit::Ui& r) { draw_module_detail(r, card); });
            };
            detail({12.0f, 12.0f}, engine::ModuleKind::Comp, comp);
            detail({430.0f, 12.0f}, engine::ModuleKind::Expander, expander);
            detail({12.0f, 420.0f}, engine::ModuleKind::PatternDelay, pattern);
            detail({430.0f, 520.0f}, engine::ModuleKind::HarmonicTremolo, harmonic);
            placed(root, {860.0f, 12.0f}, 380.0f, [&](kit::Ui& r) {
                DragNumberSpec s;
                s.value = &level;
                s.reference = 0.0f;
                s.min = -24.0f;
                s.max = 12.0f;
                s.signed_value = true;
                s.label = "Level";
                s.unit = "dB";
                s.id_source = kit::root_id("level");
                s.width = 340.0f;
                // Kept for the pixel checks, which measure from the edges of the drawn field.
                level_rect = draw_drag_number(r, s).rect;
                kit::add_space(r, 12.0f);
                DragNumberSpec t;
                t.value = &tempo;
                t.reference = 120.0f;
                t.min = 40.0f;
                t.max = 260.0f;
                t.label = "Tempo";
                t.unit = "BPM";
                t.id_source = kit::root_id("tempo");
                t.width = 340.0f;
                tempo_rect = draw_drag_number(r, t).rect;
            });
        };
        const Pixels p = render(screen, body, theme, std::string("rack-details-") + shot.name + ".png");
        // Drag fields: the band's fill between two ticks, above the groove.
        const Color band = shot.dark ? kit::lerp_color(theme.background, theme.surface, 0.22f)
                                     : kit::lerp_color(theme.background, theme.border, 0.28f);
        for (const kit::Rect& r : {level_rect, tempo_rect}) {
            // The scale is inset by 6 on both sides, so a field 340 wide has 328 of it. The sample
            // at 5/16 is 102.5 along, and 7 above the groove's middle line, which runs 10.5 above
            // the bottom edge.
            const float t0 = r.min.x + 6.0f;
            const float tw = r.max.x - 6.0f - t0;
            const int x = static_cast<int>(t0 + tw * (5.0f / 16.0f));
            const int y = static_cast<int>(r.max.y - 10.5f - 7.0f);
            EXPECT_TRUE(near(p.at(x, y), band)) << "band " << rgb(p.at(x, y));
        }
        // Level -6 dB: the fill runs from 0 dB (two thirds) leftwards, none right of it.
        const float t0 = level_rect.min.x + 6.0f;
        const float tw = level_rect.max.x - 6.0f - t0;
        const int yc = static_cast<int>(level_rect.max.y - 10.5f);
        // On the scale from -24 to 12, -6 dB is at 18/36 = 1/2 and 0 dB at 24/36 = 2/3. The sample
        // is halfway between, at about 0.583, and then 6 points to the right, still short of 0 dB
        // on a scale 328 wide.
        const int filled = static_cast<int>(t0 + tw * (0.5f + 2.0f / 3.0f) / 2.0f + 6.0f);
        // 0.85 of the scale is -24 + 0.85 * 36 = 6.6 dB, above the reference, where a level of -6
        // dB must leave the groove bare.
        const int empty = static_cast<int>(t0 + tw * 0.85f);
        const std::uint8_t* f = p.at(filled, yc);
        const std::uint8_t* g = p.at(empty, yc);
        // Compares the two samples with each other, so the check needs no fixed colours and holds
        // for both looks: they must differ by more than the tolerance of 12.
        EXPECT_FALSE(near(f, Color{g[0], g[1], g[2], 255}, 12)) << "fill " << rgb(f) << " vs groove " << rgb(g);
    }
};

// Initialising this constant registers the picture test under the two names given; nothing else in
// this code calls the class.
const bool registered = kit::test::register_picture_test<RackControlPictures>(
    "RackControlPictures", "GridsDetailsAndDragFields", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
