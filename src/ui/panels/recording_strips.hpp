#pragma once

#include "app/actions/action.hpp"
#include "kit/controls/button.hpp"

#include <string>
#include <string_view>

namespace tv::app {
struct AppView;
}

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

// Audio runs and reports no error: the looper and the take recorder can be driven.
bool can_record(const app::AppView& view);

// "REC", and while recording the seconds to the whole (ties to even) and "s".
std::string take_label(const kit::Context& context, bool recording, float seconds);
// The take button's look; `label` must outlive it.
kit::Button take_button(std::string_view label, bool recording);
std::string_view take_tooltip(bool chinese);

void draw_looper_strip(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions);
void draw_record_strip(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions);

}  // namespace tv::ui
