#pragma once

#include "draw_capture.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "kit_fixture.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace tv::kit::test {

// Draws a control in a root region with the given theme installed and captures what it painted.
// The kit's fonts are registered, as the application does, and the controls' text sizes are
// baked up front, so that a control measures its text alike from its first frame on.
struct ControlFrame {
    ControlFrame() {
        kit_font_definitions(kit.context());
        kit.frame({}, [](Context& ctx) {
            for (const std::string_view family : {family_proportional, family_monospace, std::string_view(family_button)})
                for (const float size : {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f})
                    ctx.fonts().font(FontId{size, std::string(family)});
        });
        kit.frame({}, [](Context&) {});  // built before this one
    }

    HeadlessKit kit;
    KitTheme theme = KitTheme::dark_preset();
    Rect item;
    DrawCapture drawn;

    FrameOutput run(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        return kit.frame(std::move(events), [&](Context& ctx) {
            install_theme(theme, ctx);
            Ui ui(ctx);
            drawn = capture_drawing([&](const Painter&) { body(ui); });
            item = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        });
    }
    // Clicks the middle of the last drawn item over two frames; returns what `body` saw in each.
    template <typename R>
    std::pair<R, R> click(const std::function<R(Ui&)>& body) {
        R down{};
        R up{};
        const Vec2 at = item.center();
        run({PointerMoved{at}, click_at(at, true)}, [&](Ui& ui) { down = body(ui); });
        kit.time += 0.05;
        run({click_at(at, false)}, [&](Ui& ui) { up = body(ui); });
        kit.time += 0.05;
        return {down, up};
    }
};

inline bool has_color(const DrawCapture& d, Color premultiplied) {
    for (const ImDrawVert& v : d.vertices)
        if (DrawCapture::kit_color(v) == premultiplied) return true;
    return false;
}

// The vertices of one (premultiplied) colour.
inline DrawCapture only(const DrawCapture& d, Color premultiplied) {
    DrawCapture out;
    for (const ImDrawVert& v : d.vertices)
        if (DrawCapture::kit_color(v) == premultiplied) out.vertices.push_back(v);
    return out;
}

// Whether any vertex is black with some alpha (a shadow).
inline bool has_shadow(const DrawCapture& d) {
    for (const ImDrawVert& v : d.vertices) {
        const Color c = DrawCapture::straight_color(v);
        if (c.r == 0 && c.g == 0 && c.b == 0 && c.a > 0) return true;
    }
    return false;
}

// Whether a tooltip was opened so far in this frame.
inline bool tooltip_shown() {
    const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active;
}

}  // namespace tv::kit::test
