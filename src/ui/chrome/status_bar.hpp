#pragma once

#include "kit/ids.hpp"

#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::app {
struct AppView;
}

namespace tv::ui {

inline constexpr kit::Id status_bar_id = kit::root_id("tessarvolind-statusbar");

// The kit's status bar at the window's bottom: the audio session's text at the left, the
// status line at the right, each shortened to fit and then whole in its tooltip.
void draw_status_bar(kit::Ui& panel, const app::AppView& view);
void draw_status_bar(kit::Ui& panel, std::string_view engine_text, std::string_view status_text);

}  // namespace tv::ui
