#pragma once

// The small dark screen of a module card: frame, glows, grid and the live figure of the
// module kind; also the rack strip's still thumbnail of it.

#include "engine/catalogue/module_kind.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"
#include "studio/oled_screen.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tv::engine {
struct MeterValues;
}
namespace tv::kit {
class Ui;
}

namespace tv::ui {

using kit::Color;
using kit::Rect;
using kit::Vec2;

inline constexpr float screen_min_height = 60.0f;
inline constexpr float screen_default_height = 84.0f;
inline constexpr float screen_min_width = 120.0f;
inline constexpr float screen_cycle_seconds = 10.0f;
inline constexpr std::string_view screen_cycle_id = "tv-screen-cycle";
inline constexpr std::string_view screen_area_id = "tv-effect-screen";

inline constexpr Color screen_background_dark = Color::hex(0x090A0E);
inline constexpr Color screen_background_light = Color::hex(0x101219);
inline constexpr Color screen_border_unlit_dark = Color::hex(0x262934);
inline constexpr Color screen_border_unlit_light = Color::hex(0x383C48);
inline constexpr Color screen_unlit_primary = Color::hex(0x6C7280);
inline constexpr Color screen_unlit_secondary = Color::hex(0x5A606E);
inline constexpr float screen_corner_radius = 7.0f;
inline constexpr float screen_pad_x = 7.0f;
inline constexpr float screen_pad_y = 5.0f;
inline constexpr std::uint8_t screen_grid_rows = 4;
inline constexpr std::uint8_t screen_grid_columns = 6;

// The frame's settings, one value per call.
struct ScreenStyle {
    std::optional<Vec2> size;
    std::optional<Color> secondary;  // the accent when absent
    float height = screen_default_height;
    float corner_radius = screen_corner_radius;
    float pad_x = screen_pad_x;
    float pad_y = screen_pad_y;
    Color accent;
    float glow = 0.0f;
    bool lit = false;
    bool grid = true;
    std::uint8_t grid_rows = screen_grid_rows;
    std::uint8_t grid_columns = screen_grid_columns;
    bool glows = true;
    bool sheen = true;
};

// What every figure animates with.
struct ScreenInputs {
    float phase = 0.0f;      // radians
    float cycle = 0.0f;      // 0..1
    float level = 0.0f;      // signal level 0..1
    float reduction = 0.0f;  // gain reduction 0..1
    float gating = 0.0f;     // 0..1
    float glow = 0.0f;       // 0..1
};

// The module's live values.
struct ModuleActivity {
    float input_db = 0.0f;      // dBFS
    float output_db = 0.0f;     // dBFS
    float peak_db = 0.0f;       // dBFS
    float reduction_db = 0.0f;  // gain reduction
    float gate = 0.0f;          // 0..1
    float drive = 0.0f;         // 0..1
    float clip = 0.0f;          // 0 or 1

    bool operator==(const ModuleActivity&) const = default;
};
ModuleActivity module_activity(const engine::MeterValues& meters);

// The fixed accent of a module kind.
Color screen_accent(engine::ModuleKind kind);

// The card screen's figure inputs; a value that is not finite counts as 0.
ScreenInputs card_screen_inputs(const ModuleActivity& activity, bool animating, float cycle);
// The still inputs of the rack strip's thumbnail.
ScreenInputs thumbnail_screen_inputs(bool enabled);
// At least 60 points; a height that is not finite gives 84.
float card_screen_height(float requested);
// The frame's glow strength from the inputs.
float screen_frame_glow(const ScreenInputs& inputs);
// The card screen's frame settings for a module (no explicit size).
ScreenStyle card_screen_style(engine::ModuleKind kind, const engine::ModuleState& module, Color accent,
                              const ScreenInputs& inputs, float height);
// The help phrase (English; looked up in the phrase catalog when shown) of a kind.
std::optional<std::string_view> screen_help_text(engine::ModuleKind kind, const engine::ModuleState& module);

// The figure area inside a frame rectangle.
Rect screen_inner_rect(Rect frame, const ScreenStyle& style);
// Background, glows, border, sheen, grid and the kind's figure.
void paint_screen_frame(const kit::Painter& painter, Rect rect, const ScreenStyle& style, bool dark,
                        engine::ModuleKind kind, const engine::ModuleState& module, std::uint32_t sample_rate,
                        const ScreenInputs& inputs);

// The module card's animated screen.
kit::Response draw_effect_screen(kit::Ui& ui, engine::ModuleKind kind, const engine::ModuleState& module, Color accent,
                                 const ModuleActivity& activity, bool animate, float height, bool reduce_motion,
                                 std::uint32_t sample_rate);
// The rack strip's still thumbnail in the caller's rectangle.
void paint_screen_thumbnail(const kit::Painter& painter, Rect rect, engine::ModuleKind kind,
                            const engine::ModuleState& module, Color accent, bool dark, std::uint32_t sample_rate);

// Hands the figure area to the figure of the kind.
void effect_screen_canvas(engine::ModuleKind kind, const studio::OledScreen& screen, const engine::ModuleState& module,
                          std::uint32_t sample_rate, const ScreenInputs& inputs);

// One trace in a single colour, lit; the list is released afterwards.
void draw_screen_curve(const studio::OledScreen& screen, std::vector<Vec2> points, Color color, float width,
                       float intensity);

}  // namespace tv::ui
