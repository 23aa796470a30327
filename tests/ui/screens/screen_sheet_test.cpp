/*
 * Renders every effect card screen, lit and unlit, onto one sheet on the CPU, writes it as a PNG
 * for each theme and checks chosen pixels. sheet_module supplies the module states, render_sheet
 * paints them and turns ImGui's draw data into RGBA bytes, and the test probes those. Painting and
 * probing both place screens through cell, so they stay aligned. The equaliser and limiter probes
 * also repeat insets and formulas of the painted screens and have to change with them.
 */
#include "screen_fixture.hpp"

#include "../../kit/gl_screen.hpp"
#include "raster/imgui_frame.hpp"
#include "raster/surface.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Rect;

constexpr float cell_w = 184.0f;
constexpr float cell_h = 84.0f;
constexpr float gap = 8.0f;
// Seven rows of three hold exactly kinds 0 to 20; kind 21 would start at y = 8 + 7 * 92 = 652,
// already the sheet's height, so a further kind needs another row.
constexpr int rows = 7;
constexpr int cols = 3;
constexpr int sheet_w = static_cast<int>(2 * cols * (cell_w + gap) + gap);  // lit block, then unlit
constexpr int sheet_h = static_cast<int>(rows * (cell_h + gap) + gap);

// The unlit copy sits three columns right of the lit one. Kind 7 is at column 1, row 2: lit it
// starts at x = 8 + 192 = 200, y = 8 + 2 * 92 = 192, unlit at x = 8 + 4 * 192 = 776.
Rect cell(std::uint8_t kind, bool lit) {
    const int col = kind % cols + (lit ? 0 : cols);
    const int row = kind / cols;
    const float x = gap + static_cast<float>(col) * (cell_w + gap);
    const float y = gap + static_cast<float>(row) * (cell_h + gap);
    return {{x, y}, {x + cell_w, y + cell_h}};
}

engine::ModuleState sheet_module(std::uint8_t kind, bool lit) {
    engine::ModuleState m = test::module_of(kind, lit);
    if (kind == 7) m.values[8] = 220.0f;   // equaliser: the widest high-pass zone
    if (kind == 15) m.values[0] = -1.0f;   // limiter: ceiling near the top
    if (kind == 11) test::set(m, 11, "engine", 1.0f);
    return m;
}

// The 21 card screens lit and unlit, painted through the kit and rasterised on the CPU.
kit::test::Pixels render_sheet(bool dark, const std::function<engine::ModuleState(std::uint8_t, bool)>& module_for) {
    kit::test::ControlFrame frame;
    frame.theme = dark ? kit::KitTheme::dark_preset() : kit::KitTheme::light_preset();
    const ModuleActivity activity{-14.0f, -12.0f, -6.0f, 5.0f, 0.4f, 0.6f, 0.0f};
    const auto body = [&](kit::Context& ctx) {
        kit::install_theme(frame.theme, ctx);
        kit::Ui ui(ctx);
        const kit::Painter p = kit::Painter::current();
        p.fill_rect({{0, 0}, {float(sheet_w), float(sheet_h)}}, {}, frame.theme.background);
        for (std::uint8_t k = 0; k < engine::module_kind_count; ++k) {
            for (const bool lit : {true, false}) {
                const engine::ModuleState m = module_for(k, lit);
                const Color accent = parse_hex_colour(engine::module_kind_info(static_cast<engine::ModuleKind>(k)).colour);
                const ScreenInputs in = card_screen_inputs(activity, lit, lit ? 0.3f : 0.0f);
                paint_screen_frame(p, cell(k, lit), card_screen_style(engine::ModuleKind{k}, m, accent, in, cell_h), dark,
                                   engine::ModuleKind{k}, m, 48000, in);
            }
        }
    };
    kit::FrameInput input;
    input.viewport.size = {float(sheet_w), float(sheet_h)};
    input.time = 1.0;
    frame.kit.context().run_frame(input, body);  // bakes the label fonts
    input.time = 1.1;
    frame.kit.context().run_frame(input, body);

    // GetDrawData and GetIO read ImGui's current context, so this frame's context has to be made
    // current before the conversion.
    ImGui::SetCurrentContext(frame.kit.context().imgui_context());
    raster::ImGuiFrameAdapter adapter;
    raster::FrameInput converted;
    adapter.convert(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts, converted);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(sheet_w) * sheet_h, 0);
    raster::Renderer renderer(false);
    raster::Surface surface(words.data(), words.size(), sheet_w, sheet_h);
    renderer.render(surface, converted.primitives, converted.textures, converted.pixels_per_point);

    kit::test::Pixels px;
    px.width = sheet_w;
    px.height = sheet_h;
    px.rgba.resize(words.size() * 4);
    // Unpacks by shifting, lowest byte first, so the machine's byte order does not matter:
    // 0xFF0E0A09 becomes 09 0A 0E FF, alpha last.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int c = 0; c < 4; ++c) px.rgba[4 * i + c] = static_cast<std::uint8_t>(words[i] >> (8 * c));
    return px;
}

Color at(const kit::test::Pixels& px, float x, float y) {
    const std::uint8_t* p = px.at(static_cast<int>(x), static_cast<int>(y));
    return {p[0], p[1], p[2], p[3]};
}

// Sums the red, green and blue differences, 0 to 765, and leaves alpha out, so the test checks
// alpha by itself.
int distance(Color a, Color b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

TEST(UiScreenPictures, SheetOfAllCardScreens) {
    for (const bool dark : {true, false}) {
        const kit::test::Pixels px = render_sheet(dark, sheet_module);
        // Written before the pixels are checked, so a failing probe still leaves the picture to
        // look at.
        ASSERT_TRUE(kit::test::write_png(kit::test::picture_dir() / (dark ? "effect-screens-dark.png" : "effect-screens-light.png"), px));
        const Color background = Color::hex(dark ? 0x090A0E : 0x101219);
        for (std::uint8_t k = 0; k < engine::module_kind_count; ++k) {
            for (const bool lit : {true, false}) {
                const Rect r = cell(k, lit);
                // Inside the top-left corner, clear of the border, the glows and the sheen.
                EXPECT_LE(distance(at(px, r.min.x + 3, r.min.y + 3), background), 3) << int(k) << " lit " << lit;
                EXPECT_EQ(at(px, r.min.x + 3, r.min.y + 3).a, 255);
            }
        }
        // Equaliser: the high-pass zone tints the gap between the first bars, left of its edge.
        const Rect eq = cell(7, true);
        const Rect inner{{eq.min.x + 7, eq.min.y + 5}, {eq.max.x - 7, eq.max.y - 5}};
        // The same sheet with only the equaliser's value 8 lowered serves as the reference, so a
        // difference at the probe comes from the zone and not from the bars.
        const kit::test::Pixels plain = render_sheet(dark, [](std::uint8_t k, bool lit) {
            engine::ModuleState m = sheet_module(k, lit);
            if (k == 7) m.values[8] = 24.0f;
            return m;
        });
        // With inner 170 wide from x = 207, this is 207 + 6.07 - 0.8 = 212.27, read as column 212
        // and well left of the zone's edge at 207 + 37.4 = 244.4.
        const float gap_x = inner.min.x + inner.width() / 28.0f - 0.8f;
        const float probe_y = inner.min.y + 2.0f;
        const Color zoned = at(px, gap_x, probe_y);
        const Color bare = at(plain, gap_x, probe_y);
        EXPECT_GT(zoned.r, bare.r + 6) << "zone " << int(zoned.r) << " bare " << int(bare.r);
        EXPECT_GT(zoned.r, zoned.g);
        // Its edge line at 22 % of the width is red at alpha 130.
        const Color edge = at(px, inner.min.x + 0.22f * inner.width(), probe_y);
        EXPECT_GT(edge.r, 100);
        EXPECT_GT(edge.r, edge.g + 40);

        // Limiter at -1 dB: the ceiling row is the line's colour wherever the trace stays below it.
        const Rect lim = cell(15, true);
        const Rect li{{lim.min.x + 7, lim.min.y + 5}, {lim.max.x - 7, lim.max.y - 5}};
        const float c = 11.0f / 12.0f;
        const float ceiling_y = li.max.y - c * li.height();
        // Repeats render_sheet's lit arguments apart from the second and third activity values,
        // because the trace formula below needs the phase and level the picture was painted with.
        const ScreenInputs in = card_screen_inputs({-14.0f, 0, 0, 5.0f, 0.4f, 0.6f, 0}, true, 0.3f);
        int clear = 0;
        int pink = 0;
        for (float x = li.min.x + 2; x < li.max.x - 2; x += 1.0f) {
            const float s = (x + 0.5f - li.min.x) / li.width();
            const float v = std::abs(std::sin(2.0f * std::numbers::pi_v<float> * 2.5f * s - 2.4f * in.phase)) * 0.44f + 0.4f +
                            0.25f * in.level;
            // Columns where the trace rises above about 0.837, within 0.08 of the ceiling, are
            // skipped because it may cover the line there.
            if (v > c - 0.08f) continue;
            ++clear;
            // #FB7185 at 0.9 over the screen: red well above green and blue.
            const Color p = at(px, x, ceiling_y);
            pink += p.r > 170 && p.r > p.g + 45 && p.r > p.b + 35;
        }
        // Without enough clear columns the next check would prove nothing: 0 of 0 would pass.
        ASSERT_GT(clear, 20);
        EXPECT_GE(pink, clear * 9 / 10) << pink << " of " << clear;
    }
}

}  // namespace
}  // namespace tv::ui
