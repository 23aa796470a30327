#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"

#include <string>
#include <vector>

namespace tv::app {

// Applies one frame's batch in queue order, then applies changed audio settings,
// normalises the rack, records at most one undo step and publishes the rack. Failures
// end as status messages. Window thread only.
void apply_actions(AppState& app, const std::vector<Action>& batch);

// Hands the impulse to the audio side and switches the cabinet module to it.
void install_cabinet_ir(AppState& app, const std::string& name, const engine::SharedImpulse& impulse);

}  // namespace tv::app
