#include "app/actions/action.hpp"

#include <algorithm>
#include <utility>

namespace tv::app {

// std::variant compares the alternative first, then the payload with its defaulted
// operator==, which compares floats as numbers and texts by content.
bool actions_equal(const Action& a, const Action& b) { return a == b; }

bool action_equals_any(const Action& action, const std::vector<Action>& queued) {
    return std::any_of(queued.begin(), queued.end(), [&](const Action& other) { return actions_equal(action, other); });
}

void queue_action(FrameActions& list, Action action) {
    if (action_equals_any(action, list.actions)) return;
    list.actions.push_back(std::move(action));
}

void merge_frame_actions(FrameActions& target, FrameActions source) {
    for (Action& action : source.actions) queue_action(target, std::move(action));
    target.flag = target.flag || source.flag;
}

}  // namespace tv::app
