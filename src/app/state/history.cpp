#include "app/state/history.hpp"

#include <utility>

namespace tv::app {

// RackState's equality is the history's: chains by their used kinds (a stored length
// above the kind count reads as the count), every slot's switch and 38 values, the whole master section;
// floats as numbers, so a NaN is never equal and -0 equals 0.

History::History(const engine::RackState& base, MonotonicClock clock) : clock_(std::move(clock)) {
    undo_.reserve(max_entries + 1);
    undo_.push_back(base);
}

bool History::record_if_changed(const engine::RackState& current, const engine::RackState& before, EditKey key) {
    if (current == before) return false;
    push(current, std::move(key));
    return true;
}

bool History::merges_into_newest(const EditKey& key, MonotonicInstant now) const {
    if (key.is_none() || !last_time_ || key != last_key_) return false;
    if (!redo_.empty() || undo_.size() < 2) return false;
    // A clock that reads earlier than the last step counts as within the window.
    return now < *last_time_ || now - *last_time_ < merge_window;
}

void History::push(const engine::RackState& rack, EditKey key) {
    if (!undo_.empty() && rack == undo_.back()) return;
    const MonotonicInstant now = clock_();
    if (merges_into_newest(key, now)) {
        undo_.back() = rack;
        redo_.clear();
        last_key_ = std::move(key);
        last_time_ = now;
        return;
    }
    if (undo_.size() >= max_entries) undo_.erase(undo_.begin());
    undo_.push_back(rack);
    redo_.clear();
    last_time_ = key.is_none() ? std::nullopt : std::optional<MonotonicInstant>(now);
    last_key_ = std::move(key);
}

std::optional<engine::RackState> History::undo() {
    if (undo_.size() < 2) return std::nullopt;
    redo_.push_back(undo_.back());
    undo_.pop_back();
    last_time_.reset();
    return undo_.back();
}

std::optional<engine::RackState> History::redo() {
    if (redo_.empty()) return std::nullopt;
    undo_.push_back(redo_.back());
    redo_.pop_back();
    return undo_.back();
}

}  // namespace tv::app
