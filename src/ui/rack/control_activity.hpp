#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"

#include <string_view>

namespace tv::ui {

// Whether a module's control takes edits now: never on a disabled module; otherwise off
// only where another control of the module makes it meaningless.
bool control_is_active(const engine::ModuleKindInfo& info, const engine::ModuleState& slot, std::string_view key);

}  // namespace tv::ui
