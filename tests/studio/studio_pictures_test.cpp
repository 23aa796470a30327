// Contact sheets of the rack's widgets, one PNG per theme (dark in German, light in
// Japanese), rendered through OpenGL on the kit's Xvfb and checked by pixel probes.

#include "picture_shot.hpp"

#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/glow_effects.hpp"
#include "studio/knob_face.hpp"
#include "studio/level_meter.hpp"
#include "studio/oled_screen.hpp"
#include "studio/rack_card_section.hpp"
#include "studio/signal_chain.hpp"
#include "studio/small_controls.hpp"
#include "studio/stomp_switch.hpp"
#include "studio/tuner_button.hpp"
#include "studio/value_text.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tv::studio {
namespace {

using kit::test::Pixels;

// One point of layout is one pixel of the picture, so the probes can use widget coordinates as
// they are.
constexpr int sheet_w = 900;
constexpr int sheet_h = 640;

// Where the probes look, filled in while drawing.
struct Probes {
    kit::Rect meter;       // horizontal meter, level 0.8 with clip
    kit::Rect stomp_on;    // the lit switch
    kit::Rect knob;        // knob face rectangle
    kit::Vec2 knob_center;
    kit::Rect screen;      // OLED screen
    kit::Rect chain_row;   // selected chain row
    kit::Rect lamp;        // the lit valve's glass
};

void place(kit::Ui& ui, float x, float y) { kit::set_cursor_position(ui, {x, y}); }

// Paints the whole sheet at fixed coordinates and records where the probes should look. Several
// probe rectangles are written by hand from the numbers passed to place, so moving a widget means
// changing its probe too.
void draw_sheet(kit::Context& ctx, const kit::KitTheme& theme, Probes& probes) {
    kit::install_theme(theme, ctx);
    kit::Ui ui(ctx);
    const kit::Painter p = kit::Painter::current();
    // Painted first, over the full sheet, so everything else lies on top and the knob probe can
    // compare with a known page colour.
    p.fill_rect({{0, 0}, {sheet_w, sheet_h}}, {}, theme.background);
    // The language is read from the context at this point, so it has to be set before the sheet is
    // drawn.
    const kit::Catalog catalog = kit::studio_catalog(kit::read_active_language(ctx));

    // Meters and readouts.
    place(ui, 20, 20);
    LevelMeter in = meter_levels_from_db(-14.0f, -6.0f);
    in.caption = "IN";
    in.min_caption_width = 42.0f;
    in.peak_hold = 0.85f;
    in.show(ui);
    place(ui, 20, 44);
    // The bar starts after the 42-point caption, at 20 + 42 = 62, and is 160 long and 14 high. The
    // minimum caption width below keeps that start fixed for a caption as short as "OUT".
    probes.meter = {{62, 44}, {62 + 160, 58}};
    LevelMeter out = LevelMeter::make(0.8f, 0.93f);
    out.caption = "OUT";
    out.min_caption_width = 42.0f;
    out.clip = true;
    out.peak_hold = 0.95f;
    out.show(ui);
    for (int i = 0; i < 3; ++i) {
        place(ui, 250.0f + 24.0f * i, 20);
        // The levels are 0.25, 0.55 and 0.85 with the second value 0.15 higher each time, and the
        // third meter alone shows its clip state.
        LevelMeter v = LevelMeter::make(0.25f + 0.3f * i, 0.4f + 0.3f * i);
        v.vertical = true;
        v.length = 90.0f;
        v.caption = i == 0 ? "L" : i == 1 ? "R" : "M";
        v.clip = i == 2;
        v.show(ui);
    }
    place(ui, 20, 72);
    ImGui::BeginChild("stats", ImVec2(210, 40));
    stat_pair_row(ui, kit::catalog_text(catalog, "Peak"), localize_value_text(catalog, "-3.2 dB"),
                  kit::catalog_text(catalog, "Gain reduction"), localize_value_text(catalog, "6.5 dB"), true);
    ImGui::EndChild();

    // Switches and the tuner button.
    const std::array<kit::Color, 3> leds{kit::Color::hex(0x6AD476), kit::Color::hex(0xF59E0B), kit::Color::hex(0x60A5FA)};
    for (int i = 0; i < 3; ++i) {
        place(ui, 20.0f + 60.0f * i, 130);
        StompSwitch sw;
        // The three switches share one label, so this number is what tells them apart.
        sw.id_source = static_cast<std::uint64_t>(i);
        sw.label = "Drive";
        sw.led_color = leds[static_cast<std::size_t>(i)];
        sw.size = {48, 34};
        sw.led_size = {22, 5};
        sw.on = i != 1;
        sw.strong_glow = i == 0;
        sw.show(ui);
        // The position 20, 130 plus the size 48 by 34; the centre, at 44, 147, is where the LED is
        // probed.
        if (i == 0) probes.stomp_on = {{20, 130}, {68, 164}};
    }
    // The first button gets no note and keeps its default. With a tolerance of 4 cents, the second
    // at 3 is in tune and the third at 12 is not.
    const char* notes[3] = {nullptr, "E2", "A2"};
    const float cents[3] = {0, 3, 12};
    for (int i = 0; i < 3; ++i) {
        place(ui, 210, 130.0f + 34.0f * i);
        TunerButton tb;
        tb.id_source = static_cast<std::uint64_t>(i);
        tb.label = std::string(kit::catalog_text(catalog, "Tuner"));
        if (notes[i]) tb.note = notes[i];
        tb.cents = cents[i];
        tb.width = 170;
        tb.size = 2;
        tb.tolerance = 4;
        tb.active = i == 2;
        tb.icon = kit::icons::tuning_fork;
        tb.show(ui);
    }

    // Knob faces.
    const kit::KitTheme t = kit::current_theme(ui);
    // The outer knobs show both ends of the range. The third draws its arc from the origin, so 0.3
    // is shown as a stretch back from 0.5, and the second is the one the probes look at.
    const float values[4] = {0.0f, 0.35f, 0.3f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        KnobFace f;
        f.rect = {{20.0f + 76.0f * i, 250}, {90.0f + 76.0f * i, 340}};
        f.caption = i == 2 ? kit::catalog_text(catalog, "Balance") : kit::catalog_text(catalog, "Gain");
        f.caption_color = t.text_muted;
        f.caption_band = 16;
        f.diameter = 48;
        f.value = values[i];
        f.origin = 0.5f;
        f.from_origin = i == 2;
        f.caption_width = 66;
        f.hovered = i == 3;
        f.focused = i == 1;
        const std::string value = localize_value_text(catalog, i == 2 ? "-0.4 dB" : "12.5 dB");
        f.value_text = value;
        paint_knob(p, t, f);
        if (i == 1) {
            probes.knob = f.rect;
            // Asked of knob_geometry with the same face that was just painted, so the probe
            // follows the knob if its caption band or diameter changes.
            probes.knob_center = knob_geometry(f).center;
        }
    }
    paint_grip_dots(p, {{330, 280}, {340, 300}}, t.text_muted);

    // Screen figures.
    const kit::Rect scr{{20, 360}, {320, 470}};
    probes.screen = scr;
    // Reaches 4 points beyond the screen rectangle in a fixed dark colour, not one from the theme,
    // so the screen looks the same on the light sheet.
    p.fill_rect(scr.expand(4.0f), kit::CornerRadii::same(8), kit::Color::hex(0x07090D));
    const OledScreen s{p, {{28, 366}, {312, 464}}, kit::Color::hex(0x34D399), kit::Color::hex(0xF59E0B), true};
    std::array<kit::Vec2, 96> trace;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const float u = static_cast<float>(i) / 95.0f;
        // A bell 34 points high centred on u = 0.4, plus a shallow wave. The trace runs from x 32
        // to 182 and so stays clear of the figures that begin at 190.
        trace[i] = {32.0f + 150.0f * u, 420.0f - 34.0f * std::exp(-8.0f * (u - 0.4f) * (u - 0.4f)) - 6.0f * std::sin(14.0f * u)};
    }
    OledScreen::area_fill(p, trace, kit::Color::hex(0x34D399), kit::Color::hex(0x60A5FA), 460.0f, 0.45f, 0.0f);
    s.glow_polyline(trace, kit::Color::hex(0x34D399), kit::Color::hex(0x60A5FA), 1.8f, 1.0f);
    // Point 38 has u = 38 / 95 = 0.4, so the dot sits at the centre of the bell, near x 92 and y
    // 390.
    s.glow_dot(kit::Color::hex(0x34D399), trace[38].x, trace[38].y, 2.2f);
    const OledScreen right{p, {{190, 366}, {312, 416}}, kit::Color::hex(0x34D399), kit::Color::hex(0xF59E0B), true};
    right.log_curve({80.0f, 400.0f, 2500.0f}, {0.0f, 1200.0f, 9000.0f}, 48000.0f);
    const OledScreen dial{p, {{190, 414}, {312, 466}}, kit::Color::hex(0x60A5FA), kit::Color::hex(0xA78BFA), true};
    dial.dial(0.6f, 70.0f, 0.4f);
    // Painted after the figures because the sheen has to lie over them, as glass would.
    paint_glass_sheen(p, scr, kit::Color::white(), 0.5f);
    paint_glow_lamp(p, true, 350, 470, 20, 46, 0.8f);
    paint_glow_lamp(p, false, 380, 470, 20, 46, 0.0f);
    // The lamp is drawn around x 350 with its foot at 470: 20 wide gives 340 to 360, and 46 high
    // puts its top at 424. The rectangle ends 4 points above the foot.
    probes.lamp = {{340, 424}, {360, 466}};
    paint_radial_glow(p, kit::Color::hex(0xF59E0B), 430, 440, 26, 0.9f);

    // Signal chain, the badge and module rows.
    place(ui, 470, 20);
    ImGui::BeginChild("chain", ImVec2(190, 380));
    {
        SignalChain chain;
        chain.input_color = kit::Color::hex(0x6AD476);
        chain.output_color = kit::Color::hex(0xF59E0B);
        chain.input_label = std::string(kit::catalog_text(catalog, "GUITAR IN"));
        chain.output_label = std::string(kit::catalog_text(catalog, "STEREO OUT"));
        chain.animate = true;
        chain.reorderable = true;
        chain.dense_flow = true;
        chain.show_footer = true;
        const std::vector<ChainNode> rows{
            {std::string(kit::catalog_text(catalog, "Noise Gate")), "Gate", 1, kit::Color::hex(0x6AD476), true, false},
            {std::string(kit::catalog_text(catalog, "Overdrive")), "Drive", 2, kit::Color::hex(0xF59E0B), true, true},
            {std::string(kit::catalog_text(catalog, "Chorus")), "Chorus", 3, kit::Color::hex(0x60A5FA), false, false},
            {std::string(kit::catalog_text(catalog, "Delay")), "Delay", 4, kit::Color::hex(0xA78BFA), true, false}};
        chain.show(ui, rows);
        // The numbers match the rows above, where three of the four have their fifth field set.
        chain_summary_badge(ui, 3, 4);
    }
    ImGui::EndChild();
    probes.chain_row = {{474, 80}, {656, 102}};

    place(ui, 680, 20);
    ImGui::BeginChild("sections", ImVec2(200, 300));
    {
        // The number 1 must match the one used in pictures(), which marks this section open
        // beforehand; section 2 is not marked there.
        RackCardSection::show(ui, 1, kit::catalog_text(catalog, "Tone"), [&](kit::Ui& body) {
            module_pick_row(body, kit::root_id("pick-a"), kit::icons::arrow_down, kit::Color::hex(0xF59E0B), kit::catalog_text(catalog, "Compressor"),
                            true, std::nullopt);
            module_pick_row(body, kit::root_id("pick-b"), kit::icons::arrow_down_left, kit::Color::hex(0x60A5FA), kit::catalog_text(catalog, "Reverb"),
                            false, std::nullopt);
            RackCardSection::divider(body, kit::current_theme(body), kit::catalog_text(catalog, "Output"));
        });
        RackCardSection::show(ui, 2, kit::catalog_text(catalog, "Dynamics"), [](kit::Ui&) {});
        kit::IconButton undo;
        undo.tooltip = "Undo";
        undo.icon = kit::icons::undo;
        icon_button_enabled(ui, true, undo, kit::root_id("undo-on"));
        kit::same_line(ui, 6);
        // The same button drawn again in its disabled state, under its own id so the two do not
        // clash.
        icon_button_enabled(ui, false, undo, kit::root_id("undo-off"));
    }
    ImGui::EndChild();
}

// Fractions are cut off, not rounded: x 177.5 reads pixel column 177.
const std::uint8_t* px(const Pixels& p, float x, float y) { return p.at(static_cast<int>(x), static_cast<int>(y)); }

// The sum of red, green and blue, from 0 to 765. The trace colour 0x34D399 gives 52 + 211 + 153 =
// 416.
int brightness(const std::uint8_t* c) { return c[0] + c[1] + c[2]; }

// Draws the sheet once per look and then probes the picture. Each pass sets the language and the
// open section first, draws, and reads the probes last, since the drawing callback is what fills
// them in.
class StudioPictures : public kit::test::PictureTest<> {
public:
    StudioPictures() : PictureTest(sheet_w, sheet_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        using Sheet = kit::test::PictureLook;
        for (const Sheet sheet : {Sheet{"dark-de", true, kit::Language::German}, Sheet{"light-ja", false, kit::Language::Japanese}}) {
            SCOPED_TRACE(sheet.name);
            const kit::KitTheme theme = kit::test::picture_theme(sheet.dark);
            kit::write_active_language(screen.context(), sheet.language);
            // The first section starts open.
            Probes probes;
            {
                kit::Ui probe(screen.context());
                // Written under the section's own id before the drawing, so its content appears
                // without a simulated click on the header.
                screen.context().write_temp<bool>(RackCardSection::section_id(probe, 1).with("open"), true);
            }
            Pixels shot;
            // A failed picture ends the test here, so no probe reads pixels that were never
            // rendered.
            ASSERT_TRUE(kit::test::take_picture(
                screen, std::string("studio-widgets-") + sheet.name + ".png",
                [&](kit::Context& ctx) { draw_sheet(ctx, theme, probes); }, shot, {.clear = sheet.dark ? 0.1f : 0.9f}));

            const kit::Color bg = theme.background;
            const int bg_b = bg.r + bg.g + bg.b;
            // The meter's success zone is green-dominant at its start, its warning segment
            // past 0.72 is not, and the lit clip cap is red.
            const kit::Rect m = probes.meter;
            const std::uint8_t* ok = px(shot, m.min.x + 20, m.center().y);
            EXPECT_GT(ok[1], ok[2]);
            EXPECT_GT(ok[1], ok[0]);
            // The clip cap takes 7 of the 160 points and margins another 3, leaving 150 for the
            // level. The warning probe at 0.76 lies past the 0.72 limit but below the level of
            // 0.8, so it hits a lit part: 62 + 1.5 + 114 = 177.5.
            const float inner = 160.0f - 7.0f - 3.0f;
            const std::uint8_t* warn = px(shot, m.min.x + 1.5f + inner * 0.76f, m.center().y);
            EXPECT_GT(warn[0], warn[2] + 40);
            // 2.5 points in from the right end, at 219.5, which is inside the 7-point cap.
            const std::uint8_t* cap = px(shot, m.max.x - 2.5f, m.center().y);
            EXPECT_GT(cap[0], cap[1] + 60);
            // The lit switch's LED is bright and green at its centre.
            const std::uint8_t* led = px(shot, probes.stomp_on.center().x, probes.stomp_on.center().y);
            EXPECT_GT(led[1], 150);
            // The knob body differs from the page, and its value arc shows the accent
            // at the top left (value 0.35 covers angles up to about -0.7π).
            const std::uint8_t* body = px(shot, probes.knob_center.x + 6, probes.knob_center.y + 6);
            // The difference is taken without its sign, as the body may be lighter or darker than
            // the page depending on the theme.
            EXPECT_GT(std::abs(brightness(body) - bg_b), 20);
            // Half the 48-point diameter less 2 gives 22, the distance of the arc from the centre.
            // The angle for 0.2 lies within the part lit by a value of 0.35.
            const float R = 48.0f / 2.0f - 2.0f;
            const float a = knob_angle(0.2f);
            const std::uint8_t* arc = px(shot, probes.knob_center.x + R * std::cos(a), probes.knob_center.y + R * std::sin(a));
            EXPECT_GT(arc[2], arc[0]);
            // The screen is dark in both themes, and its trace glows.
            const std::uint8_t* screen_bg = px(shot, probes.screen.min.x + 3, probes.screen.max.y - 3);
            EXPECT_LT(brightness(screen_bg), 90);
            int brightest = 0;
            // The brightest pixel of the area is used because the exact pixels of a thin, smoothed
            // line are hard to predict. The columns stop before 180, so the dial and curve at the
            // right cannot pass the check for the trace.
            for (int x = 40; x < 180; ++x)
                for (int y = 370; y < 460; ++y) brightest = std::max(brightest, brightness(shot.at(x, y)));
            EXPECT_GT(brightest, 400);
            // The lit valve's glass is warm.
            const std::uint8_t* valve = px(shot, probes.lamp.center().x, probes.lamp.center().y);
            EXPECT_GE(valve[0], valve[2]);
        }
        // Both passes change the language stored in the context, so it is put back to English for
        // later use.
        kit::write_active_language(screen.context(), kit::Language::English);
    }
};

// The initialiser runs at program start and registers the test through its call, in place of a
// TEST macro.
const bool registered = kit::test::register_picture_test<StudioPictures>(
    "StudioPictures", "ContactSheetsDarkAndLight", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::studio
