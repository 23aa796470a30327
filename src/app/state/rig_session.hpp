#pragma once

#include "app/state/history.hpp"
#include "app/state/monotonic_clock.hpp"
#include "app/storage/rig_list.hpp"
#include "app/state/status_message.hpp"
#include "app/storage/stored_settings.hpp"
#include "engine/rigs/rack_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

enum class RigKind : std::uint8_t { Factory = 0, User = 1, Unsaved = 2 };

inline constexpr std::string_view unsaved_rig_name = "Unsaved rig";

// The rig the player works on: its name and kind, the rack being edited and heard, the
// other A/B slot, the rack as last loaded or saved, the undo history and the rig list.
// Each A/B slot keeps its own history, so undo never moves a rack from one slot into
// the other. Window thread only.
struct RigSession {
    History history;        // the active slot's
    History other_history;  // the other slot's
    std::vector<RigListEntry> rig_list;
    std::string rig_name;
    std::string rig_folder_text;
    engine::RackState active;
    engine::RackState other_slot;
    engine::RackState clean_copy;
    bool slot_b_active = false;
    RigKind kind = RigKind::Factory;

    // The default rack in all three racks, "Crystal Studio Clean", a fresh rig list.
    explicit RigSession(std::string folder_text, MonotonicClock clock = system_monotonic_clock());

    // All three racks become `rack`, slot A is active, both histories start anew.
    void reset_to(const engine::RackState& rack, std::string name, RigKind new_kind);
    // The other slot becomes the active one, with its own history.
    void swap_slots();
    // The other slot takes a copy of the active rack, as a step of its own history.
    void copy_to_other_slot();
    // "Unsaved rig"; the racks and the history stay.
    void mark_unsaved();
    // The kind is unsaved, or the active rack differs from the clean copy.
    bool has_unsaved_edits() const;
    void refresh_rig_list();
    // Loads the stored last rig when the rig list has it; the library posts its own
    // message when the load fails. True when a rig was loaded.
    bool restore_last_rig(const StoredVoice& last, StatusSink& status);

private:
    MonotonicClock clock_;
};

}  // namespace tv::app
