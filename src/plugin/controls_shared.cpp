/*
 * Carries parameters, racks, prepared chains and meters between the controlling side and the
 * processing engine. Control writes go into slots stamped with a rising generation, set_rack
 * queues a whole rack, and load_cabinet_ir queues a freshly prepared chain.
 * sync_engine_from_shared collects them without waiting on a lock, in the order rack, chain, then
 * single parameters, and the generations decide which value is the newer. The chain it replaces
 * goes back through a retired slot, to be freed by a later control-side call, and copy_meters
 * publishes the levels the other way.
 */
#include "plugin/controls_shared.hpp"

#include "engine/catalogue/module_catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tv::plugin {
namespace {

using engine::ModuleKind;
using engine::RackState;

// Read by time_module_mask for whole racks and by update_tail_mask for single switches, so both
// assign the same bit to a module.
constexpr std::array<std::pair<ModuleKind, std::uint8_t>, 4> time_modules = {{
    {ModuleKind::Delay, tail_bit_delay},
    {ModuleKind::Reverb, tail_bit_reverb},
    {ModuleKind::Chorus, tail_bit_chorus},
    {ModuleKind::PatternDelay, tail_bit_pattern_delay},
}};

// Works on a copy, so the rack keeps the mode it was given while the chain runs with the override.
// Any override other than none or true peak selects Live.
engine::RackState with_override(const RackState& rack, std::uint8_t override_mode) {
    RackState copy = rack;
    if (override_mode != guard_override_none) {
        copy.master.guard.mode =
            override_mode == guard_override_true_peak ? fx::PeakGuardMode::TruePeak : fx::PeakGuardMode::Live;
    }
    return copy;
}

}  // namespace

std::uint32_t floor_sample_rate(std::uint32_t rate) { return std::max<std::uint32_t>(rate, 8000); }

float snap_normalized(std::uint32_t id, float value) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    // Clamping would let NaN through, so non-finite input is settled first. Infinity is treated
    // the same way: it becomes 0 or the guard detail's default, not 1.
    if (!std::isfinite(value)) {
        if (a.tag == ParameterTag::PeakGuardDetail) return parameter_default_normalized(id);
        value = 0.0f;
    }
    const float n = std::clamp(value, 0.0f, 1.0f);
    switch (a.tag) {
        case ParameterTag::ModuleControl: {
            const auto& info = engine::module_kind_info(a.module_kind());
            // An address can name a control position that this kind of module does not have; it
            // yields 0 before the table is indexed.
            if (a.index >= info.controls.size()) return 0.0f;
            const auto& d = info.controls[a.index];
            // Goes to the control's own units, clamps there and comes back, so the stored number
            // stands for a value the control accepts.
            return d.to_normalized(d.clamp(d.from_normalized(n)));
        }
        case ParameterTag::MasterLevel:
        case ParameterTag::MasterTempo:
        case ParameterTag::PeakGuardDetail: return n;
        // Switches flip at the midpoint: 0.49 gives 0 and 0.5 gives 1.
        case ParameterTag::ModuleEnabled:
        case ParameterTag::MasterPeakGuard:
        case ParameterTag::MasterBypass: return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterTag::Invalid: break;
    }
    return 0.0f;
}

// Returns the modules in the chain first and the enabled ones second. The two are independent: a
// delay that is in the chain but switched off sets its bit in the first mask alone.
std::pair<std::uint8_t, std::uint8_t> time_module_mask(const RackState& rack) {
    std::uint8_t in_chain = 0;
    std::uint8_t enabled = 0;
    for (const auto& [kind, bit] : time_modules) {
        if (rack.chain.contains(kind)) in_chain |= bit;
        if (rack.module(kind).enabled) enabled |= bit;
    }
    return {in_chain, enabled};
}

ProcessorEngine ProcessorEngine::create(std::uint32_t sample_rate, const RackState& rack) {
    ProcessorEngine e;
    e.sample_rate = floor_sample_rate(sample_rate);
    e.rack = rack;
    // The rack is sanitized before the chain is prepared from it, so the engine's copy and the
    // chain start out in agreement.
    e.rack.sanitize();
    e.chain = engine::PreparedChain::prepare(e.sample_rate, with_override(e.rack, e.guard_mode_override));
    return e;
}

// A first generation of 0 is raised to 1. Controller, applied and slot generations all start
// equal, so the default rack counts as applied and no slot looks newer than it.
ControlsShared::ControlsShared(std::uint32_t sample_rate, std::uint64_t first_generation)
    : next_generation_(first_generation == 0 ? 1 : first_generation),
      controller_generation_(next_generation_.load()),
      controller_rack_(RackState::make_default()),
      applied_generation_(next_generation_.load()),
      sample_rate_(floor_sample_rate(sample_rate)) {
    const std::uint64_t g = next_generation_.load();
    for (std::uint32_t id = 0; id < parameter_slot_count; ++id) {
        slots_[id].store_if_not_older(parameter_normalized_from_rack(id, controller_rack_), g);
    }
    const auto [in_chain, enabled] = time_module_mask(controller_rack_);
    tail_in_chain_.store(in_chain);
    tail_enabled_.store(enabled);
    // The three decibel meters start at the floor that shown_meter_levels treats as silence; a
    // start at 0 would show as full level.
    meters_[0] = meters_[1] = meters_[2] = -60.0f;
}

// fetch_add returns the old count, so a counter at 7 yields 8. The loop skips the 0 that appears
// if the counter wraps.
std::uint64_t ControlsShared::new_generation() {
    for (;;) {
        const std::uint64_t g = next_generation_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (g != 0) return g;
    }
}

void ControlsShared::write_param(std::uint32_t id, float value, bool mark_dirty) {
    if (!is_rack_parameter(id)) return;
    const float snapped = snap_normalized(id, value);
    const std::uint64_t g = new_generation();
    // The stamp settles races: a writer that drew an earlier generation but arrives late cannot
    // overwrite a newer value.
    slots_[id].store_if_not_older(snapped, g);
    update_tail_mask(id, snapped >= 0.5f);
    if (mark_dirty) {
        // The slot is filled first, then its own flag is raised, then the shared one. The engine
        // reads them in reverse, so once it sees params_dirty_ it also finds the flag and the
        // value behind it.
        dirty_[id].store(true, std::memory_order_release);
        params_dirty_.store(true, std::memory_order_release);
    }
}

void ControlsShared::set_param(std::uint32_t id, float value) { write_param(id, value, true); }

// Updates the slot that readers and current_rack see but raises no dirty flag, so this write alone
// does not make the engine collect the value.
void ControlsShared::record_param(std::uint32_t id, float value) { write_param(id, value, false); }

ParameterSlot::Word ControlsShared::slot(std::uint32_t id) const {
    if (id >= parameter_slot_count) return {};
    return slots_[id].load();
}

bool ControlsShared::slot_dirty(std::uint32_t id) const {
    return id < parameter_slot_count && dirty_[id].load(std::memory_order_acquire);
}

float ControlsShared::param_value(std::uint32_t id) const {
    if (id >= parameter_slot_count) return 0.0f;
    const ParameterAddress a = ParameterAddress::from_id(id);
    // A module's switch is answered from the merged rack, so it agrees with current_rack. That
    // costs a rack copy and a walk over the slots, unlike the single load below.
    if (a.tag == ParameterTag::ModuleEnabled) return current_rack().module(a.module_kind()).enabled ? 1.0f : 0.0f;
    return slots_[id].load().value;
}

void ControlsShared::update_tail_mask(std::uint32_t id, bool on) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    if (a.tag != ParameterTag::ModuleEnabled) return;
    for (const auto& [kind, bit] : time_modules) {
        if (a.module_kind() != kind) continue;
        if (on) {
            // Atomic or/and touch one bit, so simultaneous changes to other modules are kept.
            // Clearing bit 4 from 7, for example, leaves 3.
            tail_enabled_.fetch_or(bit, std::memory_order_relaxed);
        } else {
            tail_enabled_.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
        }
    }
}

RackState ControlsShared::current_rack() const {
    std::uint64_t generation;
    RackState rack;
    {
        // Rack and generation are copied under one lock because they are meaningful only as a
        // pair.
        std::lock_guard lock(controller_rack_lock_);
        generation = controller_generation_;
        rack = controller_rack_;
    }
    // The stored rack was clamped when it was set, and each newer value is clamped as it
    // is applied: nothing else needs clamping again on every read.
    for (std::uint32_t id = 0; id < parameter_slot_count; ++id) {
        const auto word = slots_[id].load();
        // With a rack of generation 5, a slot stamped 5 was filled from that rack and is skipped,
        // while one stamped 6 is a later edit and is laid over it.
        if (word.generation > generation) apply_normalized_to_rack(id, rack, word.value);
    }
    return rack;
}

bool ControlsShared::set_rack(const RackState& incoming) {
    RackState rack = incoming;
    rack.sanitize();
    const std::uint64_t g = new_generation();
    const auto [in_chain, enabled] = time_module_mask(rack);
    tail_in_chain_.store(in_chain, std::memory_order_relaxed);
    tail_enabled_.store(enabled, std::memory_order_relaxed);
    for (std::uint32_t id = 0; id < parameter_slot_count; ++id) {
        // All slots get the rack's own generation, so a parameter written after this call began,
        // with a higher stamp, keeps its value.
        slots_[id].store_if_not_older(parameter_normalized_from_rack(id, rack), g);
    }
    bool guard_changed = false;
    {
        std::lock_guard lock(controller_rack_lock_);
        // A call that drew a later generation got here first; its rack stays and this one is not
        // queued. The test below must come before the assignment, since it compares the old guard
        // mode with the new.
        if (controller_generation_ > g) return false;
        guard_changed = controller_rack_.master.guard.mode != rack.master.guard.mode;
        controller_generation_ = g;
        controller_rack_ = rack;
        // Taken inside the controller lock, so queued racks follow the same order as controller
        // racks. Keep this nesting order wherever both locks are held.
        std::lock_guard pending(pending_rack_lock_);
        // Replaces a rack the engine has not collected yet, so it goes straight to the latest. The
        // flag is raised under the same lock that the engine holds to clear it, so the signal is
        // not lost.
        pending_rack_.emplace(g, rack);
        rack_pending_.store(true, std::memory_order_release);
    }
    drop_retired_engine();
    return guard_changed;
}

bool ControlsShared::guard_mode() const {
    std::lock_guard lock(controller_rack_lock_);
    return controller_rack_.master.guard.mode == fx::PeakGuardMode::TruePeak;
}

MeterValues ControlsShared::meters() const {
    MeterValues m;
    m.input_db = meters_[0].load(std::memory_order_relaxed);
    m.output_db = meters_[1].load(std::memory_order_relaxed);
    m.peak_db = meters_[2].load(std::memory_order_relaxed);
    m.gain_reduction_db = meters_[3].load(std::memory_order_relaxed);
    m.gate = meters_[4].load(std::memory_order_relaxed);
    m.drive = meters_[5].load(std::memory_order_relaxed);
    m.clip = meter_clip_.load(std::memory_order_relaxed);
    return m;
}

EditorSnapshot ControlsShared::editor_snapshot() {
    // Regular snapshots also free the retired chain, which makes room for the next one to be
    // installed.
    drop_retired_engine();
    EditorSnapshot s;
    s.rack = current_rack();
    s.meters = meters();
    s.sample_rate = sample_rate();
    s.processed_blocks = processed_blocks_.load(std::memory_order_relaxed);
    // The load count and its program are read together, so they describe the same load. The rack
    // and meters above are gathered separately and may be from slightly different moments.
    std::lock_guard lock(host_load_lock_);
    s.host_loads = host_loads_;
    s.host_program = host_program_;
    return s;
}

std::array<std::int32_t, 7> shown_meter_levels(const MeterValues& m) {
    const auto db = [](float v) -> std::int32_t {
        // Written as a negated comparison so that NaN also lands in the silent case. Above the
        // floor the step is half a decibel: -12.3 becomes -25.
        if (!(v > -60.0f)) return std::numeric_limits<std::int32_t>::min();
        // The cap keeps infinity within the integer's range; it comes out as 2000.
        return static_cast<std::int32_t>(std::lround(std::min(v, 1000.0f) * 2.0f));
    };
    const auto fraction = [](float v) -> std::int32_t {
        if (!std::isfinite(v)) return 0;
        return static_cast<std::int32_t>(std::lround(std::clamp(v, -10.0f, 10.0f) * 200.0f));
    };
    // Gain reduction is scaled by a tenth before the 200 steps per unit, so 6 dB becomes 120,
    // while a gate of 0.5 becomes 100.
    return {db(m.input_db), db(m.output_db), db(m.peak_db), fraction(m.gain_reduction_db * 0.1f), fraction(m.gate),
            fraction(m.drive), m.clip ? 1 : 0};
}

std::uint64_t ControlsShared::host_loads() const {
    std::lock_guard lock(host_load_lock_);
    return host_loads_;
}

// Counts the load even when no program is given; an empty argument clears the program noted
// before.
void ControlsShared::note_host_load(std::optional<HostProgram> program) {
    std::lock_guard lock(host_load_lock_);
    ++host_loads_;
    host_program_ = std::move(program);
}

engine::SharedImpulse ControlsShared::cabinet_ir() const {
    std::lock_guard lock(handover_lock_);
    return current_ir_;
}

void ControlsShared::load_cabinet_ir(engine::SharedImpulse impulse) {
    drop_retired_engine();
    {
        std::lock_guard lock(handover_lock_);
        current_ir_ = impulse;
    }
    const std::uint32_t rate = sample_rate();
    PendingEngine next;
    // Preparing the chain is done before the lock is taken, so the lock covers just a few moves.
    // The engine's own rack and guard override are applied later, in install_engine.
    next.chain = engine::PreparedChain::prepare(rate, current_rack());
    next.chain->set_impulse(impulse);
    next.impulse = std::move(impulse);
    next.sample_rate = rate;
    std::optional<PendingEngine> replaced;
    RetiredEngine retired;
    {
        std::lock_guard lock(handover_lock_);
        // A chain still waiting from an earlier load is taken out, so the latest load wins.
        replaced = std::move(pending_engine_);
        pending_engine_ = std::move(next);
        engine_pending_.store(true, std::memory_order_release);
        retired = std::move(retired_);
        retired_ = {};
    }
    // replaced and retired are freed here, outside the lock.
}

// Moves the old chain out under the lock and lets it be destroyed after the lock is released.
// Emptying the slot matters too: sync_engine_from_shared installs no new chain while a retired one
// is still there.
void ControlsShared::drop_retired_engine() {
    RetiredEngine retired;
    {
        std::lock_guard lock(handover_lock_);
        retired = std::move(retired_);
        retired_ = {};
    }
}

void sync_engine_from_shared(ControlsShared& shared, ProcessorEngine& engine) {
    bool changed = false;
    if (shared.rack_pending_.load(std::memory_order_acquire)) {
        // A busy lock is not waited for. The flag stays up, so the next call tries again.
        std::unique_lock lock(shared.pending_rack_lock_, std::try_to_lock);
        if (lock.owns_lock()) {
            if (shared.pending_rack_) {
                // Records the generation of the rack taken over; the parameter pass below measures
                // slot values against it.
                shared.applied_generation_ = shared.pending_rack_->first;
                engine.rack = shared.pending_rack_->second;
                shared.pending_rack_.reset();
                changed = true;
            }
            shared.rack_pending_.store(false, std::memory_order_release);
        }
    }
    if (shared.engine_pending_.load(std::memory_order_acquire)) {
        std::unique_lock lock(shared.handover_lock_, std::try_to_lock);
        // There is one place to put an outgoing chain. While it is occupied the pending chain
        // stays queued with its flag up, since the old one would otherwise have to be freed here.
        if (lock.owns_lock() && !shared.retired_.chain && shared.pending_engine_) {
            PendingEngine next = std::move(*shared.pending_engine_);
            shared.pending_engine_.reset();
            shared.engine_pending_.store(false, std::memory_order_release);
            // The rate may have changed since load_cabinet_ir read it, as with a chain prepared at
            // 44100 for an engine now at 48000.
            if (next.sample_rate == engine.sample_rate && next.chain) {
                shared.retired_ = install_engine(engine, std::move(next.chain), std::move(next.impulse));
                changed = true;
            } else {
                // Prepared for a rate the host has since left: never installed.
                shared.retired_.chain = std::move(next.chain);
                shared.retired_.impulse = std::move(next.impulse);
            }
        }
    }
    // Parameters wait while a rack is still queued. If rack 10 waits and edit 11 were applied now,
    // its dirty flag would be used up and rack 10 would then wipe the edit out. The short circuit
    // leaves params_dirty_ raised until the rack is in.
    if (!shared.rack_pending_.load(std::memory_order_acquire) &&
        shared.params_dirty_.exchange(false, std::memory_order_acq_rel)) {
        for (std::uint32_t id = 0; id < parameter_slot_count; ++id) {
            if (!shared.dirty_[id].exchange(false, std::memory_order_acq_rel)) continue;
            const auto word = shared.slots_[id].load();
            // The dirty flag may predate the rack. A slot that set_rack refilled carries the
            // rack's own generation and has nothing to add.
            if (word.generation > shared.applied_generation_) {
                apply_normalized_to_rack(id, engine.rack, word.value);
                changed = true;
            }
        }
    }
    // Done once at the end, so the chain receives rack and parameter changes as one update.
    if (changed) apply_rack_to_engine(engine);
}

void apply_rack_to_engine(ProcessorEngine& engine) {
    engine.rack.sanitize();
    // The sanitized rack stays in the engine without the override, which is put on the copy the
    // chain receives.
    if (engine.chain) engine.chain->apply_rack(with_override(engine.rack, engine.guard_mode_override));
}

// Needs a non-null chain. The new chain gets the rack and adopts the guard from the outgoing one
// while that is still in place. The old parts are returned, not freed, so the caller decides where
// they are destroyed.
RetiredEngine install_engine(ProcessorEngine& engine, std::unique_ptr<engine::PreparedChain> chain,
                             engine::SharedImpulse impulse) {
    chain->apply_rack(with_override(engine.rack, engine.guard_mode_override));
    if (engine.chain) chain->adopt_guard(*engine.chain);
    RetiredEngine old;
    old.chain = std::move(engine.chain);
    old.impulse = std::move(engine.cabinet_ir);
    engine.chain = std::move(chain);
    engine.cabinet_ir = std::move(impulse);
    return old;
}

void set_engine_sample_rate(ProcessorEngine& engine, std::uint32_t rate) {
    rate = floor_sample_rate(rate);
    // The comparison uses the floored rate, so asking for 4000 twice rebuilds at most once. An
    // engine without a chain is built even when the rate matches.
    if (rate == engine.sample_rate && engine.chain) return;
    engine.sample_rate = rate;
    // Unlike the handover in sync_engine_from_shared, this prepares the new chain and destroys the
    // old one on the spot.
    engine.chain = engine::PreparedChain::prepare(rate, with_override(engine.rack, engine.guard_mode_override));
    // The fresh chain starts without the engine's cabinet impulse, so it is handed over again.
    if (engine.cabinet_ir) engine.chain->set_impulse(engine.cabinet_ir);
}

void set_engine_cabinet_ir(ProcessorEngine& engine, engine::SharedImpulse impulse) {
    // The chain is given the impulse before the move below empties the argument.
    if (engine.chain) engine.chain->set_impulse(impulse);
    engine.cabinet_ir = std::move(impulse);
}

void copy_meters(ControlsShared& shared, const ProcessorEngine& engine) {
    // Without a chain the last published levels stay as they are.
    if (!engine.chain) return;
    const engine::ChainMeters& m = *engine.chain->meters();
    // The positions must match the order in which ControlsShared::meters reads them. The values
    // are copied one at a time, so a reader may see levels from two neighbouring updates.
    shared.meters_[0].store(m.input_db.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meters_[1].store(m.output_db.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meters_[2].store(m.peak_db.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meters_[3].store(m.gain_reduction_db.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meters_[4].store(m.gate.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meters_[5].store(m.drive.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shared.meter_clip_.store(m.clip.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace tv::plugin
