/*
 * Fills in the window title, application id, sizes and icon for the window loop.
 */
#include "desktop/native_options.hpp"

#include <utility>

namespace tv::desktop {

NativeOptions build_native_options(std::optional<WindowIcon> icon) {
    NativeOptions options;
    options.window = kit::viewport_builder_with_title(app_name);
    options.window.app_id = std::string(app_id);
    options.window.inner_size = window_inner_size;
    options.window.min_inner_size = window_min_inner_size;
    // Without an icon the pointer stays null, so readers must check it.
    if (icon) options.icon = std::make_shared<const WindowIcon>(std::move(*icon));
    return options;
}

}  // namespace tv::desktop
