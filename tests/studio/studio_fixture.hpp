/*
 * Shared helpers for the studio tests: one runs a complete kit frame around a drawing callback,
 * the other checks captured vertices for NaN or infinity.
 */
#pragma once

#include "draw_capture.hpp"
#include "kit_fixture.hpp"

#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <cmath>
#include <functional>
#include <vector>

namespace tv::studio::test {

using kit::test::capture_drawing;
using kit::test::DrawCapture;
using kit::test::HeadlessKit;

// One frame with the theme installed and a root region to draw into.
inline kit::FrameOutput draw_frame(HeadlessKit& kit, const kit::KitTheme& theme, std::vector<kit::InputEvent> events,
                                   const std::function<void(kit::Ui&)>& body) {
    return kit.frame(std::move(events), [&](kit::Context& ctx) {
        // Installed on every frame and before the Ui exists, so a test can change its theme
        // between frames.
        kit::install_theme(theme, ctx);
        kit::Ui ui(ctx);
        body(ui);
    });
}

inline bool all_finite(const DrawCapture& c) {
    for (const ImDrawVert& v : c.vertices)
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
    return true;
}

}  // namespace tv::studio::test
