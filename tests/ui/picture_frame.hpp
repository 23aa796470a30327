#pragma once

// The frame the views' pictures draw: the theme installed and the shell's window panel
// behind, with the scene drawn from the root.

#include "../kit/picture_shot.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/theme/palette.hpp"

#include <functional>
#include <utility>

namespace tv::ui::test {

// The theme is read when a frame runs, so it must outlive the frames.
inline std::function<void(kit::Context&)> on_shell_panel(const kit::KitTheme& theme,
                                                         std::function<void(kit::Ui&)> scene) {
    return [&theme, scene = std::move(scene)](kit::Context& ctx) {
        kit::install_theme(theme, ctx);
        kit::Ui root(ctx);
        shell_panel_frame(ctx, theme.dark);
        scene(root);
    };
}

}  // namespace tv::ui::test
