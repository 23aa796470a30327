#pragma once

// What every modal surface shares: the scrim, the safe area, the drop shadow, the surface
// edge, dismissal by a press and release on the scrim, and the corner close button; and
// the modal layers the surfaces live in.

#include "kit/ids.hpp"
#include "kit/layout/popup_presence.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <optional>
#include <string_view>

struct ImGuiWindow;

namespace tv::kit {

class Context;
class Ui;
struct KitTheme;

// The viewport's rectangle, corners rounded to 1/32 point.
Rect screen_rect(const Context& context);

void paint_scrim(const Painter& painter, Rect rect, float progress, float corner_radius, bool dark);
// The scrim over the whole screen, square while the window is maximised or fullscreen.
void paint_sheet_chrome(Context& context, const Painter& painter, const KitTheme& theme, float progress);
Rect modal_safe_area(const Context& context);

// A blurred shadow to paint under a surface; empty below the visible threshold.
struct ShadowShape {
    Rect rect;
    CornerRadii radii;
    std::optional<Shadow> shadow;
};
ShadowShape sheet_shadow(Rect rect, float corner_radius, bool dark, float progress);
void paint_shadow_shape(const Painter& painter, const ShadowShape& shape);
void paint_surface_edge(const Painter& painter, Rect rect, float corner_radius, const KitTheme& theme, float progress);

// True when a press and its release both landed on the scrim outside the panel (or the
// scrim reported a click outside it). `id` + "scrim-armed" keeps the press.
bool scrim_dismiss_check(Context& context, Id id, const Response& scrim, Rect panel);
// The response was clicked at a position outside `rect` (an unknown position counts as outside).
bool pointer_outside_rect(const Context& context, const Response& response, Rect rect);
// The 30 x 30 close button in the panel's top-right corner; a click sets `close`.
void sheet_close_button(Ui& ui, Rect panel, std::string_view close_label, bool& close, float opacity = 1.0f);

// A modal layer: a full-screen toolkit window in front of the interface whose state (the
// previous panel size) lives under `id`. Top means no modal layer was drawn above it in
// the previous pass.
class ModalLayer {
public:
    ModalLayer(Context& context, Id id);
    ~ModalLayer();
    ModalLayer(const ModalLayer&) = delete;
    ModalLayer& operator=(const ModalLayer&) = delete;

    bool is_top() const { return top_; }
    // The panel size stored at the previous pass, when the layer was drawn in it.
    std::optional<Vec2> previous_size() const { return previous_; }
    // The layer's first pass: no size of it is known yet.
    bool sizing_pass() const { return !previous_; }
    void store_size(Vec2 size);
    Id id() const { return id_; }

private:
    Context& context_;
    Id id_;
    bool top_ = false;
    std::optional<Vec2> previous_;
};

}  // namespace tv::kit
