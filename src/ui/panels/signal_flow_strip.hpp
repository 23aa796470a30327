#pragma once

#include "app/actions/action.hpp"
#include "studio/signal_chain.hpp"

#include <vector>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr kit::Color flow_input_colour{106, 212, 118, 255};
inline constexpr kit::Color flow_output_colour{245, 158, 11, 255};

// One row per module in chain order; the selection (none counts as the amp) marked.
std::vector<studio::ChainNode> flow_nodes(const kit::Context& context, const app::AppView& view,
                                          std::optional<engine::ModuleKind> selected_module);
// The chain widget's setup: particles flow only while audio runs unbypassed and error-free.
studio::SignalChain flow_chain(const kit::Context& context, const app::AppView& view);
// Turns the widget's answer into actions; a click also opens the module's card.
void queue_flow_actions(const studio::ChainResponse& response, const app::AppView& view, app::UiState& state,
                        app::FrameActions& actions);

void draw_signal_flow_strip(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions);

}  // namespace tv::ui
