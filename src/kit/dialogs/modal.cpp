/*
 * Draws the shared parts of a modal surface and runs the full-screen window it sits in. A
 * ModalLayer opens its window in the constructor and ends it in the destructor, so the scrim,
 * panel and close button are drawn between the two. Panel size, layer order and the armed scrim
 * press live in the context's temporary storage, not in objects, because the layers are rebuilt
 * each pass. Sizes and order are stamped with a pass number, and a layer that skips a pass starts
 * afresh.
 */
#include "kit/dialogs/modal.hpp"

#include "kit/chrome/window_chrome.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/layout/flow.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tv::kit {

namespace {

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// NaN would pass through std::clamp unchanged, so it is caught first. Infinity also gives 0, not
// 1.
float clamp01(float p) { return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f; }

std::uint8_t radius_byte(float r) { return limit_byte(std::isfinite(r) ? std::max(r, 0.0f) : 0.0f); }

struct LayerState {
    Vec2 size;
    std::uint64_t pass = 0;
    bool has_size = false;
};

// The modal layers drawn in the pass before and in this one, in drawing order.
struct ModalOrder {
    // The pass that `current` belongs to; `previous` belongs to the one before it.
    std::uint64_t pass = 0;
    std::vector<Id> previous;
    std::vector<Id> current;
};

// One id shared by all layers, since each has to see the others' places in the order.
constexpr Id modal_order_id = root_id("zelko-modal-layers");

}  // namespace

Rect screen_rect(const Context& ctx) {
    const Vec2 size = ctx.read_input().viewport.size;
    return {{0.0f, 0.0f}, {round32(size.x), round32(size.y)}};
}

void paint_scrim(const Painter& painter, Rect rect, float progress, float radius, bool dark) {
    const float p = clamp01(progress);
    if (p <= 0.002f || rect.width() <= 2.0f || rect.height() <= 2.0f) return;
    // Only the alpha follows progress: at 0.5 it is 64 in dark and 26 in light.
    const Color straight = dark ? Color{8, 10, 14, limit_byte(128.0 * p)} : Color{15, 20, 30, limit_byte(52.0 * p)};
    painter.push_clip(rect);
    painter.fill_rect(rect, CornerRadii::same(radius_byte(radius)), premultiply(straight));
    painter.pop_clip();
}

void paint_sheet_chrome(Context& ctx, const Painter& painter, const KitTheme& theme, float progress) {
    paint_scrim(painter, screen_rect(ctx), progress, window_edge_radius(ctx), theme.dark);
}

Rect modal_safe_area(const Context& ctx) {
    const Rect s = screen_rect(ctx);
    // A tenth of the width, at most 12 points: 100 wide gives 10, 1000 gives 12. The 32-point
    // minimum below wins over the screen edge, so on a tiny viewport the area can reach past it.
    const float ix = std::clamp(0.1f * s.width(), 0.0f, 12.0f);
    const float iy = std::clamp(0.1f * s.height(), 0.0f, 8.0f);
    const Vec2 min{s.min.x + ix, s.min.y + iy};
    return {min, {std::max(min.x + 32.0f, s.max.x - ix), std::max(min.y + 32.0f, s.max.y - iy)}};
}

ShadowShape sheet_shadow(Rect rect, float radius, bool dark, float progress) {
    ShadowShape shape{rect, CornerRadii::same(radius_byte(radius)), std::nullopt};
    const float p = clamp01(progress);
    if (p <= 0.01f) return shape;
    const float base = dark ? 10.0f : 8.0f;
    // The offset grows from half its base to the full value: in dark, progress 0.5 gives 10 * 0.75
    // = 7.5, rounded to 8. The clamp keeps the int8 cast in range.
    const float offset = std::clamp(std::round(base * (0.5f + p / 2.0f)), -128.0f, 127.0f);
    Shadow s;
    s.color = Color{0, 0, 0, limit_byte((dark ? 96.0 : 24.0) * p)};
    s.offset_x = 0;
    s.offset_y = static_cast<std::int8_t>(offset);
    s.blur = dark ? 28 : 24;
    s.spread = 0;
    shape.shadow = s;
    return shape;
}

void paint_shadow_shape(const Painter& painter, const ShadowShape& shape) {
    if (shape.shadow) paint_soft_shadow(painter, shape.rect, shape.radii, *shape.shadow);
}

void paint_surface_edge(const Painter& painter, Rect rect, float radius, const KitTheme& theme, float progress) {
    const float p = clamp01(progress);
    if (p <= 0.01f) return;
    // The border colour is taken out of premultiplied form so that its alpha alone can be scaled,
    // then premultiplied again for painting.
    Color straight = theme.dark ? unpremultiply(lerp_color(theme.border, Color::white(), 0.07f)) : Color{15, 23, 42, 24};
    straight.a = limit_byte(straight.a * p);
    const CornerRadii radii = CornerRadii::same(radius_byte(radius));
    painter.stroke_rect(rect, radii, 1.0f, premultiply(straight), StrokeKind::Inside);
    if (!theme.dark) return;
    // Keeps the top highlight clear of the rounded corners. With a radius of 12 the panel must be
    // wider than 32 points to get one.
    const float inset = std::max(radius, 10.0f);
    if (rect.width() > 2.0f * inset + 8.0f)
        painter.line({rect.min.x + inset, rect.min.y + 1.0f}, {rect.max.x - inset, rect.min.y + 1.0f}, 1.0f,
                     premultiply({255, 255, 255, limit_byte(16.0 * p)}));
}

// Call it every frame while the layer's window is current: the press is recorded in one frame and
// judged at the release, often in a later one. A drag that starts in the panel and ends on the
// scrim does not dismiss.
bool scrim_dismiss_check(Context& ctx, Id id, const Response& scrim, Rect panel) {
    const Id armed_id = id.with("scrim-armed");
    const InputState input = ctx.read_input();
    const bool pressed = input.button_pressed(PointerButton::Primary);
    const bool released = input.button_released(PointerButton::Primary);
    const std::optional<Vec2> pos = input.interact_pointer ? input.interact_pointer : input.pointer;
    auto inside = [](const Rect& r, Vec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; };
    bool outside = false;
    bool free = true;
    if (pos) {
        const Rect s = screen_rect(ctx);
        outside = inside(s, *pos) && !inside(panel, *pos);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImGuiWindow* under = g.HoveredWindow;
        const ImGuiWindow* own = g.CurrentWindow != nullptr ? g.CurrentWindow->RootWindow : nullptr;
        // A press over another window's popup or tooltip belongs to that window and must not arm
        // the scrim.
        free = under == nullptr || under->RootWindow == own ||
               (under->RootWindow->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) == 0;
    }
    // Every press overwrites the flag, so one inside the panel clears an older one. This precedes
    // the release check so that both can arrive in the same frame.
    if (pressed) ctx.write_temp<bool>(armed_id, outside && free);
    if (scrim.clicked) {
        if (!pos || !inside(panel, *pos)) {
            // Disarmed here so that the same gesture is not reported a second time at its release.
            ctx.write_temp<bool>(armed_id, false);
            return true;
        }
    }
    if (released) {
        const bool armed = ctx.read_temp<bool>(armed_id).value_or(false);
        ctx.write_temp<bool>(armed_id, false);
        return armed && outside;
    }
    return false;
}

bool pointer_outside_rect(const Context& ctx, const Response& response, Rect rect) {
    if (!response.clicked) return false;
    const InputState input = ctx.read_input();
    const std::optional<Vec2> pos = input.interact_pointer ? input.interact_pointer : input.pointer;
    if (!pos) return true;
    return !(pos->x >= rect.min.x && pos->x < rect.max.x && pos->y >= rect.min.y && pos->y < rect.max.y);
}

void sheet_close_button(Ui& ui, Rect panel, std::string_view close_label, bool& close, float opacity) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The cursor and content extent are restored at the end, so the button neither shifts the
    // panel's layout nor enlarges its content.
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    const Vec2 at{panel.max.x - 40.0f, panel.min.y + 10.0f};
    VertexFade fade(window->DrawList);
    window->DC.CursorPos = ImVec2(at.x + 1.0f, at.y + 1.0f);  // the 28-point button centred in its 30-point cell
    IconButton button;
    button.tooltip = close_label;
    button.icon = icons::close;
    button.variant = ButtonVariant::Ghost;
    button.size = ControlSize::Medium;
    const Id id = id_from_pair(panel_id(ui), "zelko-sheet-close");
    if (button.show(ui, id).activated()) close = true;
    fade.fade(opacity);
    window->DC.CursorPos = keep;
    window->DC.CursorMaxPos = keep_max;
}

ModalLayer::ModalLayer(Context& ctx, Id id) : context_(ctx), id_(id) {
    const std::uint64_t pass = ctx.cumulative_pass_number();
    const std::optional<LayerState> state = ctx.read_temp<LayerState>(id);
    // A size stored in pass 7 is accepted in pass 8 but ignored in pass 9, which becomes a sizing
    // pass again.
    if (state && state->has_size && state->pass + 1 >= pass) previous_ = state->size;
    top_ = ctx.update<ModalOrder>(modal_order_id, [&](std::optional<ModalOrder> stored) {
        ModalOrder order = stored.value_or(ModalOrder{});
        // The first layer built in a pass rotates the lists; after a skipped pass `previous`
        // starts empty.
        if (order.pass != pass) {
            order.previous = order.pass + 1 == pass ? std::move(order.current) : std::vector<Id>{};
            order.current.clear();
            order.pass = pass;
        }
        order.current.push_back(id);
        const auto it = std::find(order.previous.begin(), order.previous.end(), id);
        // Layers still to come in this pass are unknown, so the last order decides. After [A, B],
        // B is top and A is not; a new C also counts as top, alongside B, for its first pass.
        const bool top = it != order.previous.end() ? it + 1 == order.previous.end() : true;
        return std::pair{std::move(order), top};
    });

    const Rect s = screen_rect(ctx);
    char name[48];
    std::snprintf(name, sizeof name, "##zelko-modal-%016llx", static_cast<unsigned long long>(id.value()));
    ImGui::SetNextWindowPos(ImVec2(s.min.x, s.min.y));
    // At least 1, because ImGui reads a size of 0 as a request to auto-fit that axis.
    ImGui::SetNextWindowSize(ImVec2(std::max(s.width(), 1.0f), std::max(s.height(), 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already read these three, so the contents get the normal style back.
    ImGui::PopStyleVar(3);
}

ModalLayer::~ModalLayer() {
    // ImGui requires End whatever Begin returned. Nested layers must be destroyed in reverse order
    // of construction.
    ImGui::End();
}

// Call it in every pass that draws the panel, or the next pass has no recent size to use.
void ModalLayer::store_size(Vec2 size) {
    context_.write_temp<LayerState>(id_, {size, context_.cumulative_pass_number(), true});
}

}  // namespace tv::kit
