#pragma once

#include "desktop/window_icon.hpp"
#include "kit/chrome/window_chrome.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tv::desktop {

inline constexpr std::string_view app_name = "Tessarvolind";
// The window system matches the window to its desktop entry by this.
inline constexpr std::string_view app_id = "com.zenviksoftware.tessarvolind";
inline constexpr kit::Vec2 window_inner_size{1180.0f, 760.0f};
inline constexpr kit::Vec2 window_min_inner_size{940.0f, 620.0f};

// What the window loop opens: the kit's window options and the icon, shared read-only
// with the window layer.
struct NativeOptions {
    kit::WindowOptions window;
    std::shared_ptr<const WindowIcon> icon;
};

NativeOptions build_native_options(std::optional<WindowIcon> icon);

}  // namespace tv::desktop
