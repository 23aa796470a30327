#pragma once

// Paints effect screens and figures headless and reads back what they drew.

#include "../../kit/controls_fixture.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "studio/oled_screen.hpp"
#include "ui/screens/effect_screen.hpp"

#include <cmath>
#include <functional>

namespace tv::ui::test {

using kit::test::DrawCapture;

inline engine::ModuleState module_of(std::uint8_t kind, bool enabled = true) {
    engine::ModuleState m = engine::default_module_state(static_cast<engine::ModuleKind>(kind));
    m.enabled = enabled;
    return m;
}

// Sets a control by key, unclamped, so tests can reach values outside the domain.
inline void set(engine::ModuleState& m, std::uint8_t kind, std::string_view key, float value) {
    const auto index = engine::module_kind_info(static_cast<engine::ModuleKind>(kind)).find_param(key);
    if (!index) throw std::invalid_argument(std::string(key));
    m.values[*index] = value;
}

// The colour a vertex reads back as once painted (the draw list stores straight alpha).
inline kit::Color drawn(kit::Color premultiplied) { return kit::premultiply(kit::unpremultiply(premultiplied)); }

// The vertices painted in exactly this colour (compared as the list stores it).
inline std::vector<ImDrawVert> of_color(const DrawCapture& c, kit::Color premultiplied) {
    std::vector<ImDrawVert> out;
    const kit::Color want = kit::unpremultiply(premultiplied);
    for (const ImDrawVert& v : c.vertices)
        if (DrawCapture::straight_color(v) == want) out.push_back(v);
    return out;
}

// Whether a vertex at alpha 24 or more has this hue (straight RGB within 3).
inline bool has_hue(const DrawCapture& c, kit::Color opaque) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    for (const ImDrawVert& v : c.vertices) {
        const kit::Color s = DrawCapture::straight_color(v);
        if (s.a >= 24 && near(s.r, opaque.r) && near(s.g, opaque.g) && near(s.b, opaque.b)) return true;
    }
    return false;
}

class ScreenPainting {
public:
    DrawCapture paint(const std::function<void(const kit::Painter&)>& fn, bool dark = true) {
        DrawCapture out;
        frame_.theme = dark ? kit::KitTheme::dark_preset() : kit::KitTheme::light_preset();
        frame_.run({}, [&](kit::Ui&) { out = kit::test::capture_drawing(fn); });
        return out;
    }
    // One figure over `area`, with both screen colours given.
    DrawCapture figure(std::uint8_t kind, const engine::ModuleState& m, kit::Rect area, const ScreenInputs& in,
                       kit::Color primary, kit::Color secondary, std::uint32_t rate = 48000) {
        return paint([&](const kit::Painter& p) {
            const studio::OledScreen s{p, area, primary, secondary, m.enabled};
            effect_screen_canvas(engine::ModuleKind{kind}, s, m, rate, in);
        });
    }
    kit::test::ControlFrame frame_;
};

}  // namespace tv::ui::test
