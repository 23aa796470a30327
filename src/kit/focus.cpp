/*
 * Moves keyboard focus between widgets by id, in passes that must run as begin_pass, then widget
 * registrations, then end_pass. begin_pass applies the target stored by the last pass and turns
 * keys into at most one move; registrations build the order, and end_pass resolves the move
 * against it.
 */
#include "kit/focus.hpp"

#include <algorithm>

namespace tv::kit {

void FocusState::begin_pass(const InputState& input) {
    // Taken before the stored target is applied, so gained_focus stays true for the whole pass in
    // which a move lands.
    previous_ = focused_;
    if (next_) {
        focused_ = next_;
        filter_ = {};
        next_.reset();
    }
    order_.clear();
    requested_this_pass_ = false;
    move_ = FocusMove::None;

    // The first key found wins; Ctrl and Alt combinations belong to shortcuts.
    for (const InputEvent& event : input.events) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key == nullptr || !key->pressed || key->modifiers.ctrl || key->modifiers.alt ||
            key->modifiers.command) {
            continue;
        }
        switch (key->key) {
        case Key::Tab:
            if (!filter_.tab || !focused_) move_ = key->modifiers.shift ? FocusMove::Previous : FocusMove::Next;
            break;
        case Key::Escape:
            if (focused_ && !filter_.escape) {
                // Escape sets no move, so the loop goes on: a Tab later in the same events starts
                // from no focus.
                focused_.reset();
                filter_ = {};
            }
            break;
        case Key::ArrowUp:
        case Key::ArrowDown:
            if (focused_ && !filter_.vertical_arrows) {
                move_ = key->key == Key::ArrowUp ? FocusMove::Up : FocusMove::Down;
            }
            break;
        case Key::ArrowLeft:
        case Key::ArrowRight:
            if (focused_ && !filter_.horizontal_arrows) {
                move_ = key->key == Key::ArrowLeft ? FocusMove::Left : FocusMove::Right;
            }
            break;
        default:
            break;
        }
        if (move_ != FocusMove::None) break;
    }
}

bool FocusState::register_focusable(Id id) {
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
    return focused_ == id;
}

void FocusState::request_focus(Id id) {
    // The filter belongs to the focused widget; a repeated request by the same widget keeps it.
    if (focused_ != id) filter_ = {};
    focused_ = id;
    // A target left here would replace this request at the next begin_pass.
    next_.reset();
    requested_this_pass_ = true;
}

void FocusState::surrender_focus(Id id) {
    if (focused_ != id) return;
    focused_.reset();
    filter_ = {};
}

void FocusState::set_lock_filter(Id id, FocusLockFilter filter) {
    if (focused_ == id) filter_ = filter;
}

std::optional<Id> FocusState::target_of_move() const {
    if (order_.empty()) return std::nullopt;
    const auto at = focused_ ? std::find(order_.begin(), order_.end(), *focused_) : order_.end();
    const bool found = at != order_.end();
    // Equals the size when nothing was found, so it is used only together with `found`.
    const auto index = static_cast<std::size_t>(at - order_.begin());
    const std::size_t last = order_.size() - 1;
    switch (move_) {
    case FocusMove::Next:
        return order_[found ? (index + 1) % order_.size() : 0];
    // Adding `last` steps back one without unsigned wrap: with three widgets, index 0 gives (0 +
    // 2) % 3 = 2. Arrows, unlike Tab, stop at the ends.
    case FocusMove::Previous:
        return order_[found ? (index + last) % order_.size() : last];
    case FocusMove::Down:
    case FocusMove::Right:
        return found ? order_[std::min(index + 1, last)] : order_.front();
    case FocusMove::Up:
    case FocusMove::Left:
        return found ? order_[index == 0 ? 0 : index - 1] : order_.back();
    case FocusMove::None:
        break;
    }
    return std::nullopt;
}

void FocusState::end_pass() {
    if (move_ != FocusMove::None) {
        // A move that ends where it began stores nothing, so the widget keeps its lock filter.
        if (const auto target = target_of_move(); target && target != focused_) next_ = target;
        move_ = FocusMove::None;
    }
    // A focused widget that was not drawn in this pass is gone; a fresh request waits
    // one pass for its widget.
    if (focused_ && !requested_this_pass_ && !next_ &&
        std::find(order_.begin(), order_.end(), *focused_) == order_.end()) {
        focused_.reset();
        filter_ = {};
    }
}

}  // namespace tv::kit
