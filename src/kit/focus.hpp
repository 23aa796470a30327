#pragma once

#include "kit/ids.hpp"
#include "kit/input.hpp"

#include <optional>
#include <vector>

namespace tv::kit {

// Keys that the focused widget takes for itself instead of letting them move focus.
struct FocusLockFilter {
    bool tab = false;
    bool horizontal_arrows = false;
    bool vertical_arrows = false;
    bool escape = false;
};

enum class FocusMove : std::uint8_t { None, Next, Previous, Up, Down, Left, Right };

// Keyboard focus by widget id, kept by the kit (Dear ImGui's navigation stays off).
// Tab order is the order in which focusable widgets register in a pass. A move asked
// by this pass's keys happens at the end of the pass and is seen from the next one.
class FocusState {
public:
    void begin_pass(const InputState& input);
    void end_pass();

    // A focusable widget drawn in this pass; true when it holds focus.
    bool register_focusable(Id id);

    std::optional<Id> focused() const { return focused_; }
    bool has_focus(Id id) const { return focused_ == id; }
    // Focus came to the widget since the previous pass began.
    bool gained_focus(Id id) const { return focused_ == id && previous_ != id; }

    void request_focus(Id id);
    void surrender_focus(Id id);
    // Applies only while that widget holds focus; cleared when focus moves on.
    void set_lock_filter(Id id, FocusLockFilter filter);
    // Drops the move that this pass's keys asked for.
    void cancel_move() { move_ = FocusMove::None; }
    FocusMove pending_move() const { return move_; }

private:
    std::optional<Id> target_of_move() const;

    std::optional<Id> focused_;
    std::optional<Id> previous_;
    std::optional<Id> next_;  // set at the end of a pass, taken at the next begin
    bool requested_this_pass_ = false;
    FocusLockFilter filter_;
    FocusMove move_ = FocusMove::None;
    std::vector<Id> order_;
};

}  // namespace tv::kit
