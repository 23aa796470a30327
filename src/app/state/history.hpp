#pragma once

#include "app/state/monotonic_clock.hpp"
#include "engine/rigs/rack_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tv::app {

// Which control an undo step concerns; steps of one control close together merge.
struct EditKey {
    struct ModuleControl {
        engine::ModuleKind kind;
        std::uint64_t index;
        bool operator==(const ModuleControl&) const = default;
    };
    struct Master {  // the master level and tempo faders alike
        bool operator==(const Master&) const = default;
    };
    struct PeakGuardControl {
        std::uint8_t control;
        bool operator==(const PeakGuardControl&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<ModuleControl, Master, PeakGuardControl, None> key = None{};

    static EditKey module_control(engine::ModuleKind kind, std::uint64_t index) { return {ModuleControl{kind, index}}; }
    static EditKey master() { return {Master{}}; }
    static EditKey peak_guard_control(std::uint8_t control) { return {PeakGuardControl{control}}; }
    static EditKey none() { return {None{}}; }

    bool is_none() const { return std::holds_alternative<None>(key); }
    bool operator==(const EditKey&) const = default;
};

// Whole-rack snapshots for undo and redo. A run of edits to one control, each less than
// 0.9 s after the one before, updates the newest step, so one drag is one undo step.
class History {
public:
    static constexpr std::size_t max_entries = 64;  // the base entry included
    static constexpr std::chrono::milliseconds merge_window{900};

    explicit History(const engine::RackState& base, MonotonicClock clock = system_monotonic_clock());

    // Records `current` (as push does) unless it equals `before`; true when it did.
    bool record_if_changed(const engine::RackState& current, const engine::RackState& before, EditKey key);
    void push(const engine::RackState& rack, EditKey key);
    // The state before the newest step, or none at the base entry.
    std::optional<engine::RackState> undo();
    // The state last stepped back from, or none.
    std::optional<engine::RackState> redo();
    // The next step is a step of its own, however soon it comes.
    void end_merge() { last_time_.reset(); }

    const std::vector<engine::RackState>& undo_entries() const { return undo_; }
    const std::vector<engine::RackState>& redo_entries() const { return redo_; }
    // The newest committed state.
    const engine::RackState& current() const { return undo_.back(); }
    const EditKey& last_key() const { return last_key_; }

private:
    bool merges_into_newest(const EditKey& key, MonotonicInstant now) const;

    MonotonicClock clock_;
    std::vector<engine::RackState> undo_;
    std::vector<engine::RackState> redo_;
    EditKey last_key_;
    std::optional<MonotonicInstant> last_time_;
};

}  // namespace tv::app
