/*
 * A control is active on an enabled module unless the kind's activity rule refuses it; a kind
 * without a rule refuses none.
 */
#include "ui/rack/control_activity.hpp"

#include "ui/kinds/module_view_traits.hpp"

namespace tv::ui {

bool control_is_active(const engine::ModuleKindInfo& info, const engine::ModuleState& slot, std::string_view key) {
    if (!slot.enabled) return false;
    const ActivityRule rule = module_view(info.module_kind()).activity;
    return rule == nullptr || rule(info, slot, key);
}

}  // namespace tv::ui
