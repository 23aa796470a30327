#pragma once

#include "engine/live/meter_values.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"
#include "plugin/parameter_address.hpp"
#include "plugin/parameter_slot.hpp"
#include "plugin/plugin_mutex.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tv::plugin {

// Tail bits of the time modules.
inline constexpr std::uint8_t tail_bit_delay = 1;
inline constexpr std::uint8_t tail_bit_reverb = 2;
inline constexpr std::uint8_t tail_bit_chorus = 4;
inline constexpr std::uint8_t tail_bit_pattern_delay = 8;

inline constexpr std::uint8_t guard_override_live = 0;
inline constexpr std::uint8_t guard_override_true_peak = 1;
inline constexpr std::uint8_t guard_override_none = 2;

using engine::MeterValues;

struct HostProgram {
    std::string name;
    bool factory = true;
    friend bool operator==(const HostProgram&, const HostProgram&) = default;
};

struct EditorSnapshot {
    engine::RackState rack;
    MeterValues meters;
    std::uint32_t sample_rate = 48000;
    // Blocks the host has had processed so far: the editor tells a host that runs the
    // audio from one that stopped by whether this moves.
    std::uint64_t processed_blocks = 0;
    // Whole racks the host loaded (a saved state or a program of its preset menu), counted,
    // with the program when the last one was a program.
    std::uint64_t host_loads = 0;
    std::optional<HostProgram> host_program;
};

// The levels as the editor's screen shows them: half-decibel steps with everything under
// the meters' floor alike, the screens' two fractions in steps of 1/200, the clip light.
// A NaN shows as nothing, as the meters draw it.
std::array<std::int32_t, 7> shown_meter_levels(const MeterValues& m);

// A chain prepared away from the audio thread, waiting to be swapped in.
struct PendingEngine {
    std::unique_ptr<engine::PreparedChain> chain;
    engine::SharedImpulse impulse;
    std::uint32_t sample_rate = 0;
};

// A chain the audio thread swapped out, with the impulse reference it held, so
// both are freed on another thread.
struct RetiredEngine {
    std::unique_ptr<engine::PreparedChain> chain;
    engine::SharedImpulse impulse;
};

// The audio side of one plug-in instance; lives behind the component's processor lock.
struct ProcessorEngine {
    std::unique_ptr<engine::PreparedChain> chain;
    engine::SharedImpulse cabinet_ir;
    engine::RackState rack;
    std::uint32_t sample_rate = 48000;
    std::uint8_t guard_mode_override = guard_override_none;

    // Prepares a chain (allocates: never on the audio thread).
    static ProcessorEngine create(std::uint32_t sample_rate, const engine::RackState& rack);
};

// The engine and the lock that guards it. The audio thread only tries the lock.
struct GuardedProcessor {
    PluginMutex processor_lock;
    ProcessorEngine engine;
};

std::uint32_t floor_sample_rate(std::uint32_t rate);
// The normalized value a parameter slot stores for a written value.
float snap_normalized(std::uint32_t id, float value);
// (tail bits of time modules in the chain, tail bits of those switched on).
std::pair<std::uint8_t, std::uint8_t> time_module_mask(const engine::RackState& rack);

// What the host's audio thread, its interface thread and the editor's worker
// share. Single values travel as atomic slots; whole racks and engines through
// small locked hand-overs the audio thread only tries.
// Lock order: controller rack before pending rack; the processor lock before
// pending rack and hand-over.
class ControlsShared {
public:
    explicit ControlsShared(std::uint32_t sample_rate = 48000, std::uint64_t first_generation = 1);
    ControlsShared(const ControlsShared&) = delete;
    ControlsShared& operator=(const ControlsShared&) = delete;

    // A controller or editor edit: marked for the processor.
    void set_param(std::uint32_t id, float value);
    // An edit the audio thread has applied itself: not marked.
    void record_param(std::uint32_t id, float value);
    float param_value(std::uint32_t id) const;
    ParameterSlot::Word slot(std::uint32_t id) const;
    bool slot_dirty(std::uint32_t id) const;

    // The controller rack with newer single values applied.
    engine::RackState current_rack() const;
    // Publishes a whole rack; true when the guard mode changed.
    bool set_rack(const engine::RackState& rack);
    bool guard_mode() const;
    EditorSnapshot editor_snapshot();

    engine::SharedImpulse cabinet_ir() const;
    // Prepares a chain with the response and hands it to the audio thread.
    void load_cabinet_ir(engine::SharedImpulse impulse);
    void drop_retired_engine();

    std::uint32_t sample_rate() const { return sample_rate_.load(std::memory_order_relaxed); }
    void set_sample_rate(std::uint32_t rate) { sample_rate_.store(floor_sample_rate(rate), std::memory_order_relaxed); }
    std::uint32_t latency() const { return latency_.load(std::memory_order_relaxed); }
    void set_latency(std::uint32_t frames) { latency_.store(frames, std::memory_order_relaxed); }
    MeterValues meters() const;
    std::uint8_t tail_in_chain() const { return tail_in_chain_.load(std::memory_order_relaxed); }
    std::uint8_t tail_enabled() const { return tail_enabled_.load(std::memory_order_relaxed); }
    void update_tail_mask(std::uint32_t id, bool on);
    // Counted by the audio thread after every processed block.
    void note_processed_block() { processed_blocks_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t processed_blocks() const { return processed_blocks_.load(std::memory_order_relaxed); }
    // The host loaded a whole rack: one of its programs, or a state without a name.
    void note_host_load(std::optional<HostProgram> program);
    std::uint64_t host_loads() const;
    // Moves with every value or rack published (by the host, the editor or a loaded state).
    std::uint64_t values_generation() const { return next_generation_.load(std::memory_order_relaxed); }

    friend void sync_engine_from_shared(ControlsShared& shared, ProcessorEngine& engine);
    friend void copy_meters(ControlsShared& shared, const ProcessorEngine& engine);

    // The hand-over locks, for tests that hold them while the audio path runs.
    PluginMutex& pending_rack_lock_for_test() { return pending_rack_lock_; }
    PluginMutex& handover_lock_for_test() { return handover_lock_; }

private:
    std::uint64_t new_generation();
    void write_param(std::uint32_t id, float value, bool mark_dirty);

    std::array<ParameterSlot, parameter_slot_count> slots_;
    std::array<std::atomic<bool>, parameter_slot_count> dirty_{};
    std::atomic<bool> params_dirty_{false};
    std::atomic<std::uint64_t> next_generation_;

    mutable PluginMutex pending_rack_lock_;
    std::optional<std::pair<std::uint64_t, engine::RackState>> pending_rack_;
    std::atomic<bool> rack_pending_{false};

    mutable PluginMutex controller_rack_lock_;
    std::uint64_t controller_generation_;
    engine::RackState controller_rack_;

    // Touched only by whoever holds the processor lock.
    std::uint64_t applied_generation_;

    mutable PluginMutex handover_lock_;
    std::optional<PendingEngine> pending_engine_;
    RetiredEngine retired_;
    engine::SharedImpulse current_ir_;
    std::atomic<bool> engine_pending_{false};

    // Written by one thread, read by others.
    std::atomic<std::uint32_t> sample_rate_;
    std::atomic<std::uint32_t> latency_{0};
    std::array<std::atomic<float>, 6> meters_{};
    std::atomic<bool> meter_clip_{false};
    std::atomic<std::uint64_t> processed_blocks_{0};
    mutable PluginMutex host_load_lock_;
    std::uint64_t host_loads_ = 0;
    std::optional<HostProgram> host_program_;
    std::atomic<std::uint8_t> tail_in_chain_{0};
    std::atomic<std::uint8_t> tail_enabled_{0};
};

// Run by the holder of the processor lock at the start of every block: takes a
// published rack, a pending engine and marked single values into the engine.
// Never waits for a lock, never allocates or frees.
void sync_engine_from_shared(ControlsShared& shared, ProcessorEngine& engine);
void apply_rack_to_engine(ProcessorEngine& engine);
// Swaps the chain in, continuing the peak guard; returns the old chain to retire.
RetiredEngine install_engine(ProcessorEngine& engine, std::unique_ptr<engine::PreparedChain> chain,
                             engine::SharedImpulse impulse);
// Prepares a chain at a new rate (allocates: never on the audio thread).
void set_engine_sample_rate(ProcessorEngine& engine, std::uint32_t rate);
void set_engine_cabinet_ir(ProcessorEngine& engine, engine::SharedImpulse impulse);
void copy_meters(ControlsShared& shared, const ProcessorEngine& engine);

}  // namespace tv::plugin
