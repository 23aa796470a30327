/*
 * Holds the rig being edited, its A/B partner, their undo histories and the clean copy that edits
 * are measured against. A rack and its history move together in a swap, and a load replaces the
 * racks and both histories in one go.
 */
#include "app/state/rig_session.hpp"

#include "app/storage/rig_library.hpp"
#include "engine/rigs/factory_rigs.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tv::app {

namespace {

// None, for a missing bank or a text that does not parse, makes restore_last_rig search by name
// instead.
std::optional<std::uint8_t> bank_of_origin(const std::optional<std::string>& bank) {
    if (!bank) return std::nullopt;
    const auto source = engine::parse_preset_source(*bank);
    if (!source) return std::nullopt;
    return *source == engine::PresetSource::Factory ? rig_bank_factory : rig_bank_user;
}

}  // namespace

// The members are set in the order they are declared, so active is ready when the other two racks
// copy it, and the clock is moved only after both histories have copied it.
RigSession::RigSession(std::string folder_text, MonotonicClock clock)
    : history(engine::RackState::make_default(), clock),
      other_history(engine::RackState::make_default(), clock),
      rig_list(build_rig_list()),
      rig_name(engine::default_factory_rig_name),
      rig_folder_text(std::move(folder_text)),
      active(engine::RackState::make_default()),
      other_slot(active),
      clean_copy(active),
      clock_(std::move(clock)) {}

void RigSession::reset_to(const engine::RackState& rack, std::string name, RigKind new_kind) {
    active = rack;
    other_slot = rack;
    clean_copy = rack;
    slot_b_active = false;
    // A new history has the loaded rack as its base entry, so undo cannot step back into the rig
    // before it.
    history = History(rack, clock_);
    other_history = History(rack, clock_);
    rig_name = std::move(name);
    kind = new_kind;
}

void RigSession::swap_slots() {
    std::swap(active, other_slot);
    std::swap(history, other_history);
    slot_b_active = !slot_b_active;
    // Listening to the other slot ends a drag: coming back starts a new step.
    history.end_merge();
    other_history.end_merge();
}

void RigSession::copy_to_other_slot() {
    other_slot = active;
    other_slot.sanitize();  // the active rack is sanitised only at the end of the batch
    // A step without a key does not merge, so each copy can be undone by itself. Push drops a copy
    // equal to that slot's newest entry.
    other_history.push(other_slot, EditKey::none());
}

void RigSession::mark_unsaved() {
    rig_name = std::string(unsaved_rig_name);
    kind = RigKind::Unsaved;
}

// A NaN in the rack counts as an edit, because it equals nothing.
bool RigSession::has_unsaved_edits() const { return kind == RigKind::Unsaved || !(active == clean_copy); }

void RigSession::refresh_rig_list() { rig_list = build_rig_list(); }

bool RigSession::restore_last_rig(const StoredVoice& last, StatusSink& status) {
    const std::optional<std::uint8_t> origin = bank_of_origin(last.bank);
    const auto named = [&](std::optional<std::uint8_t> bank) {
        return std::find_if(rig_list.begin(), rig_list.end(), [&](const RigListEntry& entry) {
            return entry.name == last.name && (!bank || entry.bank == *bank);
        });
    };
    // With no known bank the user's rigs are tried first, then any bank, so a user rig wins over a
    // factory rig of the same name. A known bank is not widened.
    auto found = named(origin ? origin : std::optional<std::uint8_t>(rig_bank_user));
    if (!origin && found == rig_list.end()) found = named(std::nullopt);
    if (found == rig_list.end()) return false;

    const RigListEntry entry = *found;
    const auto source = entry.bank == rig_bank_user ? engine::PresetSource::User : engine::PresetSource::Factory;
    auto loaded = load_library_rig(entry.name, source, status);
    if (!loaded) return false;
    // Reached only with a loaded rig, so a failed restore leaves the session as it was.
    reset_to(loaded->rack, std::move(loaded->name), entry.bank == rig_bank_user ? RigKind::User : RigKind::Factory);
    return true;
}

}  // namespace tv::app
