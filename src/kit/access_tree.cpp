/*
 * Keeps one accessibility node per widget id and copies widget descriptions into them; new nodes
 * appear only while the tree is on.
 */
#include "kit/access_tree.hpp"

namespace tv::kit {

void AccessNode::fill(const WidgetInfo& info) {
    role = info.kind;
    enabled = info.enabled;
    label = info.label;
    text = info.current_text;
    previous_text = info.previous_text;
    selected = info.selected;
    value = info.value;
    hint = info.hint;
}

bool AccessTree::create_node(Id id) {
    if (!enabled_) return false;
    // An id that is already present keeps its node and contents, so a repeated call resets
    // nothing.
    nodes_.try_emplace(id);
    return true;
}

AccessNode* AccessTree::node(Id id) {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

const AccessNode* AccessTree::node(Id id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

}  // namespace tv::kit
