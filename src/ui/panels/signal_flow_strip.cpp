/*
 * Shows the rack's used modules as a chain widget and turns what the user did on it into queued
 * actions. Every draw builds the nodes afresh from the view, configures the widget, shows it and
 * passes the answer to queue_flow_actions. A node's id carries the module kind out to the widget
 * and back. The rack itself is not edited here; last_added_module in the UI state is the one field
 * written directly.
 */
#include "ui/panels/signal_flow_strip.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/ui.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/shell/live_figures.hpp"
#include "ui/theme/palette.hpp"

namespace tv::ui {

namespace {

std::optional<engine::ModuleKind> kind_of(std::uint64_t id) {
    // The range test comes before the narrowing to size_t, so a huge id cannot wrap round to a
    // valid index. Callers queue nothing for an empty result.
    if (id >= engine::module_kind_count) return std::nullopt;
    return engine::module_kind_from_index(static_cast<std::size_t>(id));
}

}  // namespace

std::vector<studio::ChainNode> flow_nodes(const kit::Context& context, const app::AppView& view,
                                          std::optional<engine::ModuleKind> selected_module) {
    // A selected kind that is not in the used chain leaves every row unmarked.
    const engine::ModuleKind selected = selected_or_amp(selected_module);
    std::vector<studio::ChainNode> rows;
    for (const engine::ModuleKind kind : view.rig.rack.chain.used()) {
        const engine::ModuleKindInfo& info = engine::module_kind_info(kind);
        studio::ChainNode node;
        node.label = std::string(kit::studio_text(context, info.name));
        node.summary = std::string(kit::studio_text(context, info.description));
        // Must stay a value that kind_of can turn back into this kind, since the widget's answer
        // names nodes by id.
        node.id = info.kind;
        node.color = parse_hex_colour(info.colour);
        node.enabled = view.rig.rack.module(kind).enabled;
        node.selected = kind == selected;
        rows.push_back(std::move(node));
    }
    return rows;
}

studio::SignalChain flow_chain(const kit::Context& context, const app::AppView& view) {
    studio::SignalChain chain;
    chain.id_source = kit::root_id("zelko-signal-chain").with("tv-flow").value();
    chain.input_label = std::string(kit::studio_text(context, "GUITAR IN"));
    chain.output_label = std::string(kit::studio_text(context, "STEREO OUT"));
    chain.input_color = flow_input_colour;
    chain.output_color = flow_output_colour;
    chain.pulse_period = 0.85f;
    chain.enabled_height = 22.0f;
    chain.bypassed_height = 22.0f;
    chain.animate = figures_move(view);
    chain.reorderable = true;
    chain.dense_flow = true;
    chain.show_footer = true;
    return chain;
}

void queue_flow_actions(const studio::ChainResponse& response, const app::AppView& view, app::UiState& state,
                        app::FrameActions& actions) {
    // The three answers are tested independently, so one response can queue several actions, in
    // the order select, enable, move.
    if (response.clicked)
        if (const std::optional<engine::ModuleKind> kind = kind_of(*response.clicked)) {
            app::queue_action(actions, app::actions::SelectModule{*kind});
            state.last_added_module = *kind;
        }
    if (response.toggled)
        if (const std::optional<engine::ModuleKind> kind = kind_of(*response.toggled))
            app::queue_action(actions, app::actions::SetModuleEnabled{!view.rig.rack.module(*kind).enabled, *kind});
    if (response.reorder)
        if (const std::optional<engine::ModuleKind> kind = kind_of(response.reorder->first))
            app::queue_action(actions, app::actions::MoveModule{response.reorder->second, *kind});
}

void draw_signal_flow_strip(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions) {
    // The selection is read before this frame's click is queued, so a newly clicked node is not
    // marked until a later draw.
    const std::vector<studio::ChainNode> rows = flow_nodes(ui.context(), view, state.selected_module);
    const studio::ChainResponse response = flow_chain(ui.context(), view).show(ui, rows);
    queue_flow_actions(response, view, state, actions);
}

}  // namespace tv::ui
