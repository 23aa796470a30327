/*
 * Turns control changes into host edits, where each perform sits between a begin and an end. open_
 * holds the id of the one gesture a drag keeps open. A single change joins that gesture if the id
 * matches, and otherwise closes it and sends a complete begin, perform, end.
 */
#include "editor/edit_gesture.hpp"

#include "editor/editor_link_port.hpp"

#include <algorithm>
#include <cmath>

namespace tv::editor {

namespace {

std::optional<std::uint16_t> id_of(const plugin::ParameterAddress& address) {
    const auto id = plugin::ParameterAddress::to_id(address);
    // An address without an id, or with one beyond the slots, makes the callers do nothing.
    if (!id || *id >= plugin::parameter_slot_count) return std::nullopt;
    return static_cast<std::uint16_t>(*id);
}

}  // namespace

void EditGesture::one_shot(EditorLinkPort& link, const plugin::ParameterAddress& address, float plain) {
    const auto id = id_of(address);
    if (!id) return;
    one_shot_normalized(link, *id, plugin::normalize_plain_value(address, plain));
}

void EditGesture::one_shot_normalized(EditorLinkPort& link, std::uint16_t id, float normalized) {
    // clamp would let NaN through, so non-finite input becomes 0; 1.3 becomes 1.
    const float v = std::isfinite(normalized) ? std::clamp(normalized, 0.0f, 1.0f) : 0.0f;
    if (open_ == id) {
        link.perform_edit(id, v);
        return;
    }
    release(link);
    link.begin_edit(id);
    link.perform_edit(id, v);
    link.end_edit(id);
}

void EditGesture::begin_drag(EditorLinkPort& link, const plugin::ParameterAddress& address) {
    const auto id = id_of(address);
    // A repeated start on the same parameter keeps the open gesture.
    if (!id || open_ == id) return;
    release(link);
    link.begin_edit(*id);
    open_ = id;
}

void EditGesture::end_drag(EditorLinkPort& link, const plugin::ParameterAddress& address) {
    const auto id = id_of(address);
    if (!id || open_ != id) return;
    link.end_edit(*id);
    open_.reset();
}

void EditGesture::release(EditorLinkPort& link) {
    if (!open_) return;
    link.end_edit(*open_);
    open_.reset();
}

}  // namespace tv::editor
