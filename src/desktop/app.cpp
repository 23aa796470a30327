/*
 * Turns a translucent dark grey into premultiplied floats for clearing the window.
 */
#include "desktop/app.hpp"

#include "kit/paint/color.hpp"

namespace tv::desktop {

std::array<float, 4> app_clear_color() {
    const kit::Color c = kit::premultiply(kit::Color{12, 12, 12, 180});
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

}  // namespace tv::desktop
