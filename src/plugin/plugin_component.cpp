/*
 * Serves the host's component, audio, controller, unit and program list interfaces from one
 * reference-counted object. Parameter values and states meet in controls_, while the engine that
 * makes the sound is used under processor_lock and first brought up to date by
 * sync_engine_from_shared. The setup calls wait for that lock; process only tries it and gives
 * silence when it is taken. Messages for the host collect in bridge_ and go out when a later call
 * flushes it. A host calls setupProcessing while inactive, then setActive, then setProcessing;
 * until both flags are on, process takes parameter changes but outputs silence.
 */
#include "plugin/plugin_component.hpp"

#include "plugin/host_call.hpp"
#include "plugin/parameter_address.hpp"
#include "plugin/parameter_info.hpp"
#include "plugin/plugin_view.hpp"
#include "plugin/program_change.hpp"
#include "plugin/program_list.hpp"
#include "plugin/state_stream.hpp"
#include "plugin/state_wire.hpp"
#include "plugin/text_fields.hpp"
#include "plugin/units.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace tv::plugin {
namespace {

using namespace vst3;

// Besides null and misaligned pointers, this refuses a buffer whose end would wrap past the top of
// the address space. ranges_overlap adds the same byte count without a check, so it must only see
// pointers that passed here.
bool usable_channel(const float* p, std::int32_t frames) {
    if (p == nullptr) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    if (at % alignof(float) != 0) return false;
    const auto bytes = static_cast<std::uintptr_t>(frames) * sizeof(float);
    return at <= std::numeric_limits<std::uintptr_t>::max() - bytes;
}

// Compares half-open byte ranges, so buffers that merely touch do not overlap: with 64 frames,
// starts 256 bytes apart are accepted. Integers are used because ordering pointers into unrelated
// arrays is unspecified.
bool ranges_overlap(const float* a, const float* b, std::int32_t frames) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(frames) * sizeof(float);
    return x < y + bytes && y < x + bytes;
}

void zero(float* p, std::int32_t frames) { std::memset(p, 0, static_cast<std::size_t>(frames) * sizeof(float)); }

bool all_zero(const float* p, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        // A NaN counts as sound here, and a negative zero counts as silence.
        if (!(p[i] == 0.0f)) return false;
    }
    return true;
}

std::uint8_t guard_override_of(bool true_peak) { return true_peak ? guard_override_true_peak : guard_override_live; }

}  // namespace

PluginComponent* PluginComponent::create() { return new PluginComponent(); }

// The engine exists from the start with the default rack, so calls that arrive before
// setupProcessing have one to work on. The rate of 48000 Hz, the same for controls and engine,
// holds until the host names its own. The scratch buffer takes two channels of the longest block
// and is allocated here so that process need not allocate it.
PluginComponent::PluginComponent()
    : controls_(std::make_shared<ControlsShared>(48000)),
      bridge_(std::make_shared<HostBridge>()),
      processor_(std::make_unique<GuardedProcessor>()),
      scratch_(std::make_unique<float[]>(2 * max_block_frames)) {
    processor_->engine = ProcessorEngine::create(48000, engine::RackState::make_default());
}

void* PluginComponent::interface_for(const void* iid) {
    void* found = nullptr;
    // FUnknown and IPluginBase are reached through IComponent, since more than one base class
    // leads to them and a direct cast would be ambiguous. Using one path also returns the same
    // FUnknown pointer for each query, which hosts may compare for identity.
    if (same_id(iid, FUnknown::iid) || same_id(iid, IPluginBase::iid) || same_id(iid, IComponent::iid)) {
        found = static_cast<IComponent*>(this);
    } else if (same_id(iid, IAudioProcessor::iid)) {
        found = static_cast<IAudioProcessor*>(this);
    } else if (same_id(iid, IEditController::iid)) {
        found = static_cast<IEditController*>(this);
    } else if (same_id(iid, IUnitInfo::iid)) {
        found = static_cast<IUnitInfo*>(this);
    } else if (same_id(iid, IProgramListData::iid)) {
        found = static_cast<IProgramListData*>(this);
    } else if (same_id(iid, IProcessContextRequirements::iid)) {
        found = static_cast<IProcessContextRequirements*>(this);
    }
    // The pointer handed out carries a reference of its own, which the caller gives back with
    // release.
    if (found != nullptr) addRef();
    return found;
}

tresult PluginComponent::queryInterface(const TUID iid, void** obj) {
    return guarded(kResultFalse, [&] {
        // The result is cleared before iid is examined, so a failed query leaves null behind and
        // not the caller's old pointer.
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kInvalidArgument;
        *obj = interface_for(iid);
        return *obj != nullptr ? kResultOk : kNoInterface;
    });
}

uint32 PluginComponent::addRef() {
    // Relaxed order is enough, because whoever adds a reference already holds one and the object
    // cannot vanish meanwhile.
    const std::int64_t before = refs_.fetch_add(1, std::memory_order_relaxed);
    // Ends the process before a wrapped count could reach zero while references are still held.
    if (before == std::numeric_limits<std::int64_t>::max()) std::abort();
    return static_cast<uint32>(before + 1);
}

uint32 PluginComponent::release() {
    // fetch_sub returns the count before the subtraction, hence the further -1. The acquire and
    // release order makes what other threads wrote before their last release visible to the one
    // that deletes.
    const std::int64_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) {
        active_ = false;
        processing_ = false;
        // Editor links share the bridge and can outlive this object, so it is shut down before the
        // component is gone.
        bridge_->shutdown();
        delete this;
    }
    return static_cast<uint32>(now);
}

tresult PluginComponent::initialize(FUnknown*) {
    return guarded(kResultFalse, [&] {
        // Undoes the shutdown that terminate performs, so the same instance can be initialized
        // again.
        bridge_->reopen();
        return kResultOk;
    });
}

tresult PluginComponent::terminate() {
    return guarded(kResultFalse, [&] {
        active_ = false;
        processing_ = false;
        bridge_->shutdown();
        return kResultOk;
    });
}

// Answers with the plug-in's own class id, as this object is the controller too.
tresult PluginComponent::getControllerClassId(TUID classId) {
    if (classId == nullptr) return kInvalidArgument;
    std::memcpy(classId, plugin_class_id.data(), plugin_class_id.size());
    return kResultOk;
}

tresult PluginComponent::setIoMode(IoMode) { return kResultOk; }

// One audio bus in each direction and no event buses.
int32 PluginComponent::getBusCount(MediaType type, BusDirection) { return type == kAudio ? 1 : 0; }

tresult PluginComponent::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    return guarded(kResultFalse, [&] {
        if (type != kAudio || index != 0 || missing(bus)) return kInvalidArgument;
        const bool input = dir == kInput;
        // Only the input can be mono, input_layout_ being 1 for mono and 2 for stereo. The output
        // is described as stereo in both cases.
        const bool mono = input && input_layout_.load() == 1;
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = mono ? 1 : 2;
        copy_to_string128(mono ? "Guitar In" : "Stereo", bus.name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    });
}

tresult PluginComponent::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PluginComponent::activateBus(MediaType type, BusDirection, int32 index, TBool) {
    // Accepted for the single audio bus, but nothing is recorded: processing follows setActive and
    // setProcessing alone.
    return type == kAudio && index == 0 ? kResultOk : kInvalidArgument;
}

tresult PluginComponent::setActive(TBool state) {
    return guarded(kResultFalse, [&] {
        // Only the flags change here, without the lock. A later process call reads them and
        // outputs silence.
        if (!state) {
            processing_ = false;
            active_ = false;
            return kResultOk;
        }
        // A repeated activation must not go on, since it would reset a sounding chain and take a
        // new guard mode behind the host's back.
        if (active_) return kResultOk;
        std::lock_guard lock(processor_->processor_lock);
        ProcessorEngine& engine = processor_->engine;
        sync_engine_from_shared(*controls_, engine);
        // The guard mode stays frozen for the chain until the next processing start or
        // activation: the latency reported to the host depends on it.
        engine.guard_mode_override = guard_override_of(controls_->guard_mode());
        // Needs the override set above, and the latency below is read only after it, so the number
        // reported belongs to the mode the chain now runs.
        apply_rack_to_engine(engine);
        // From rest: a state set before activation plays at once as saved, not as a glide
        // from the rack the plug-in was made with.
        if (engine.chain) engine.chain->reset();
        controls_->set_latency(engine.chain && engine.chain->latency_frames() > 0 ? latency_true_peak : 0);
        // Remembers the mode the chain was set up with, so that take_wanted_guard can compare it
        // without taking the lock.
        running_guard_ = engine.guard_mode_override;
        active_ = true;
        return kResultOk;
    });
}

tresult PluginComponent::component_set_state(IBStream* state) {
    return guarded(kResultFalse, [&] { return read_state(state, *controls_, *bridge_, *processor_, active_); });
}

tresult PluginComponent::getState(IBStream* state) {
    // Saves from the shared controls; the processor is not passed, unlike in the loading calls.
    return guarded(kResultFalse, [&] { return write_state(state, *controls_, *bridge_); });
}

tresult PluginComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                            int32 numOuts) {
    return guarded(kResultFalse, [&] {
        // A refused arrangement leaves the stored layout as it was, and the host can propose
        // another.
        if (inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1) return kResultFalse;
        if (outputs[0] != kStereo || (inputs[0] != kMono && inputs[0] != kStereo)) return kResultFalse;
        // Kept for the bus descriptions. process goes by the channel count of the buffers it is
        // given, not by this value.
        input_layout_ = inputs[0] == kMono ? 1 : 2;
        return kResultOk;
    });
}

tresult PluginComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (missing(arr) || index != 0) return kInvalidArgument;
    if (dir == kOutput) {
        arr = kStereo;
    } else if (dir == kInput) {
        arr = input_layout_.load() == 1 ? kMono : kStereo;
    } else {
        return kInvalidArgument;
    }
    return kResultOk;
}

tresult PluginComponent::canProcessSampleSize(int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; }

std::uint8_t PluginComponent::wanted_guard_override() const { return guard_override_of(controls_->guard_mode()); }

// A state that changed the guard mode while active reaches the chain when the host next asks
// for the latency or starts processing, whichever comes first: the host restarts on the new
// latency or keeps running with it, and either way it hears the mode whose latency it was told.
void PluginComponent::take_wanted_guard() {
    // While inactive there is nothing to do, since setActive picks the mode up itself. An
    // unchanged mode returns before the lock, so repeated latency queries do not disturb the audio
    // call.
    if (!active_ || running_guard_.load() == wanted_guard_override()) return;
    std::lock_guard lock(processor_->processor_lock);
    ProcessorEngine& engine = processor_->engine;
    sync_engine_from_shared(*controls_, engine);
    engine.guard_mode_override = wanted_guard_override();
    apply_rack_to_engine(engine);
    // Read after the rack is applied, because the new mode decides the latency of the chain. The
    // host is told the fixed figure latency_true_peak whenever the chain has any delay, otherwise
    // 0.
    controls_->set_latency(engine.chain && engine.chain->latency_frames() > 0 ? latency_true_peak : 0);
    running_guard_ = engine.guard_mode_override;
}

uint32 PluginComponent::getLatencySamples() {
    return guarded(uint32{0}, [&] {
        // Comes first, so that the latency returned below is that of the mode now in the chain.
        take_wanted_guard();
        // A host asks for the latency after a program change, and may save right after: what
        // the change queued (the latency restart, new values) reaches it here, so the host's own
        // copy of the values agrees with the state it saves.
        bridge_->flush();
        // An active chain answers with the latency noted when its mode was taken. An inactive one
        // answers with what the wanted mode will have once activated.
        if (active_) return controls_->latency();
        return controls_->guard_mode() ? latency_true_peak : uint32{0};
    });
}

tresult PluginComponent::setupProcessing(ProcessSetup& setup) {
    return guarded(kResultFalse, [&] {
        // Refused while active, because the rate and the cabinet response are exchanged in the
        // engine below.
        if (missing(setup) || active_) return kInvalidArgument;
        if (setup.symbolicSampleSize != kSample32) return kResultFalse;
        // The block limit matches the size of a scratch channel. NaN would pass both rate
        // comparisons, so finiteness is tested separately.
        if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > static_cast<int32>(max_block_frames) ||
            !std::isfinite(setup.sampleRate) || setup.sampleRate < 8000.0 || setup.sampleRate > 384000.0) {
            return kInvalidArgument;
        }
        // process refuses blocks longer than the size announced here.
        max_block_ = static_cast<std::uint64_t>(setup.maxSamplesPerBlock);
        const auto rate = static_cast<std::uint32_t>(std::lround(setup.sampleRate));
        std::lock_guard lock(processor_->processor_lock);
        ProcessorEngine& engine = processor_->engine;
        sync_engine_from_shared(*controls_, engine);
        set_engine_sample_rate(engine, rate);
        // Set after the rate, so the response reaches an engine that already runs at the new one.
        if (auto ir = controls_->cabinet_ir()) set_engine_cabinet_ir(engine, std::move(ir));
        controls_->set_sample_rate(rate);
        controls_->drop_retired_engine();
        copy_meters(*controls_, engine);
        return kResultOk;
    });
}

tresult PluginComponent::setProcessing(TBool state) {
    return guarded(kResultFalse, [&] {
        // Before processing_ turns on, so the first sounding block already has the wanted guard
        // mode.
        if (state) take_wanted_guard();
        processing_ = state != 0;
        if (!state) {
            std::lock_guard lock(processor_->processor_lock);
            ProcessorEngine& engine = processor_->engine;
            sync_engine_from_shared(*controls_, engine);
            // Clears what still rings in the chain, so the next start begins from rest. The meters
            // are copied afterwards and show the state after the reset.
            if (engine.chain) engine.chain->reset();
            copy_meters(*controls_, engine);
        }
        return kResultOk;
    });
}

// The caller must hold processor_lock, as this writes the engine's rack. Each value goes both into
// that rack and into controls_, so the two agree once the call ends.
void PluginComponent::apply_host_changes(IParameterChanges* changes) {
    if (changes == nullptr) return;
    ProcessorEngine& engine = processor_->engine;
    bool any = false;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        // Skips the program change as well as ids past the list; a program is loaded through
        // setParamNormalized, not from the audio call.
        if (!is_rack_parameter(id) || points <= 0) continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point of each queue counts and its offset is ignored: points 0.2, 0.5 and
        // 0.9 in one block act as 0.9 for the whole block.
        if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
        apply_normalized_to_rack(id, engine.rack, static_cast<float>(value));
        controls_->record_param(id, static_cast<float>(value));
        any = true;
    }
    // Once after the loop, so a block that moves many parameters updates the chain a single time.
    if (any) apply_rack_to_engine(engine);
}

// The counterpart of apply_host_changes for when the lock is taken. It leaves the engine alone and
// stores the last points in controls_, from which a later call that holds the lock brings the
// engine up to date.
void PluginComponent::record_host_changes(IParameterChanges* changes) {
    if (changes == nullptr) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        if (!is_rack_parameter(id) || points <= 0) continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
        controls_->set_param(id, static_cast<float>(value));
    }
}

// Dereferences the chain without a test, so it may only be called when there is one, and with the
// lock held.
void PluginComponent::set_transport(const ProcessContext* context) {
    engine::PreparedChain& chain = *processor_->engine.chain;
    // The rack's own tempo is the fallback for a host that sends no context, does not mark its
    // tempo valid, or sends one that is not finite and positive.
    double tempo = processor_->engine.rack.master.tempo_bpm;
    if (context != nullptr && (context->state & ProcessContext::kTempoValid) != 0 && std::isfinite(context->tempo) &&
        context->tempo > 0.0) {
        tempo = context->tempo;
    }
    chain.set_host_tempo(tempo);
    bool playing = false;
    double position = 0.0;
    // A host that plays without a valid musical position is treated as stopped at position 0,
    // since there is nothing to align to.
    if (context != nullptr && (context->state & ProcessContext::kPlaying) != 0 &&
        (context->state & ProcessContext::kProjectTimeMusicValid) != 0 && std::isfinite(context->projectTimeMusic)) {
        playing = true;
        position = context->projectTimeMusic;
    }
    chain.sync_transport(playing, tempo, position);
}

tresult PluginComponent::process(ProcessData& data) {
    return guarded(kResultFalse, [&] {
        if (missing(data)) return kInvalidArgument;
        const int32 n = data.numSamples;
        // The scratch buffer bounds the block at max_block_frames per channel, and the host's
        // announced maximum bounds it further.
        if (n < 0 || data.symbolicSampleSize != kSample32 || n > static_cast<int32>(max_block_frames) ||
            static_cast<std::uint64_t>(n) > max_block_.load()) {
            return kInvalidArgument;
        }
        // Hosts call with no samples just to deliver parameter changes, so this branch comes
        // before the buffer checks and never looks at the buffers.
        if (n == 0) {
            // Tries the lock and does not wait, since waiting on a setup call could make the audio
            // thread miss its deadline.
            std::unique_lock lock(processor_->processor_lock, std::try_to_lock);
            if (!lock.owns_lock()) {
                record_host_changes(data.inputParameterChanges);
            } else {
                sync_engine_from_shared(*controls_, processor_->engine);
                apply_host_changes(data.inputParameterChanges);
            }
            return kResultOk;
        }
        if (data.numOutputs != 1 || data.outputs == nullptr) return kInvalidArgument;
        AudioBusBuffers& out = data.outputs[0];
        if (out.numChannels != 2 || out.channelBuffers32 == nullptr) return kInvalidArgument;
        float* left = out.channelBuffers32[0];
        float* right = out.channelBuffers32[1];
        // Overlapping outputs are refused because writing one channel would damage the other. The
        // order matters: the overlap test relies on both pointers having passed the first two.
        if (!usable_channel(left, n) || !usable_channel(right, n) || ranges_overlap(left, right, n)) {
            return kInvalidArgument;
        }
        const bool inactive = !processing_ || !active_;
        std::unique_lock lock(processor_->processor_lock, std::try_to_lock);
        // Another call is working on the engine. The block is silent, but its parameter changes
        // are kept.
        if (!lock.owns_lock()) {
            record_host_changes(data.inputParameterChanges);
            zero(left, n);
            zero(right, n);
            // One bit per channel, 1 for left and 2 for right, so 3 marks both as silent.
            out.silenceFlags = 3;
            return kResultOk;
        }
        ProcessorEngine& engine = processor_->engine;
        sync_engine_from_shared(*controls_, engine);
        // After the sync, so that this block's changes land on top of what was stored before.
        apply_host_changes(data.inputParameterChanges);
        // Tested only now, so that parameter changes sent while the plug-in is stopped still take
        // effect.
        if (inactive) {
            zero(left, n);
            zero(right, n);
            out.silenceFlags = 3;
            return kResultOk;
        }
        // Without an input bus the chain still runs, on silence, so delays and reverbs can ring
        // out.
        if (data.numInputs <= 0) {
            zero(left, n);
            zero(right, n);
        } else {
            if (data.inputs == nullptr) return kInvalidArgument;
            const AudioBusBuffers& in = data.inputs[0];
            if (in.numChannels < 1 || in.channelBuffers32 == nullptr) return kInvalidArgument;
            const float* in1 = in.channelBuffers32[0];
            if (!usable_channel(in1, n)) return kInvalidArgument;
            // A mono input feeds both sides of the chain.
            const float* in2 = in1;
            if (in.numChannels >= 2) {
                in2 = in.channelBuffers32[1];
                if (!usable_channel(in2, n)) return kInvalidArgument;
            }
            // Through the scratch: an input may be the other output's buffer, or
            // overlap an output in part.
            const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
            float* s1 = scratch_.get();
            float* s2 = scratch_.get() + max_block_frames;
            // Both inputs are saved before either output is written. If a host passes the two
            // output buffers swapped as inputs, copying straight into left would overwrite the
            // second input before it was read.
            std::memmove(s1, in1, bytes);
            std::memmove(s2, in2, bytes);
            std::memmove(left, s1, bytes);
            std::memmove(right, s2, bytes);
        }
        // With no chain the copied input stays in the outputs and passes through unprocessed.
        if (engine.chain) {
            set_transport(data.processContext);
            engine.chain->process_block({left, static_cast<std::size_t>(n)}, {right, static_cast<std::size_t>(n)});
        }
        copy_meters(*controls_, engine);
        controls_->note_processed_block();
        // Judged from the finished output and only for exact zeros, so a tail that is merely very
        // quiet is not flagged as silent.
        out.silenceFlags = (all_zero(left, n) ? 1u : 0u) | (all_zero(right, n) ? 2u : 0u);
        return kResultOk;
    });
}

uint32 PluginComponent::getTailSamples() {
    // The two masks are combined bit by bit, so a tail counts only where the same bit is set in
    // both: 0110 and 0100 share a bit, 0110 and 1001 do not. No length is worked out; the answer
    // is endless or none.
    return (controls_->tail_in_chain() & controls_->tail_enabled()) != 0 ? kInfiniteTail : kNoTail;
}

uint32 PluginComponent::getProcessContextRequirements() {
    // Exactly the context fields that set_transport reads.
    return kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState;
}

// The same loading path as controller_set_state, since the component's state and the controller's
// both live in controls_.
tresult PluginComponent::setComponentState(IBStream* state) {
    return guarded(kResultFalse, [&] { return load_state(state, *controls_, *bridge_, *processor_, active_); });
}

tresult PluginComponent::controller_set_state(IBStream* state) {
    return guarded(kResultFalse, [&] { return load_state(state, *controls_, *bridge_, *processor_, active_); });
}

int32 PluginComponent::getParameterCount() { return host_parameter_total; }

tresult PluginComponent::getParameterInfo(int32 index, ParameterInfo& info) {
    return guarded(kResultFalse, [&] {
        if (index < 0 || index >= host_parameter_total || missing(info)) return kInvalidArgument;
        // Index and id are the same number, as the ids run without a gap from 0 and the program
        // change has its place among them.
        const auto id = static_cast<std::uint32_t>(index);
        // Fields not set below, such as the program change's units, then read as empty.
        std::memset(&info, 0, sizeof info);
        if (id == program_change_param_id) {
            info.id = id;
            copy_to_string128(program_change_title, info.title);
            copy_to_string128(program_change_title, info.shortTitle);
            info.stepCount = program_change_step_count();
            info.defaultNormalizedValue = 0.0;
            info.unitId = root_unit_id;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
            return kResultOk;
        }
        info.id = id;
        copy_to_string128(parameter_title(id), info.title);
        copy_to_string128(parameter_short_title(id), info.shortTitle);
        copy_to_string128(parameter_units(id), info.units);
        info.stepCount = parameter_step_count(id);
        info.defaultNormalizedValue = host_default_normalized(id);
        info.unitId = unit_of_parameter(id);
        info.flags = ParameterInfo::kCanAutomate | (parameter_is_bypass(id) ? ParameterInfo::kIsBypass : 0);
        return kResultOk;
    });
}

tresult PluginComponent::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    return guarded(kResultFalse, [&] {
        if (string == nullptr) return kInvalidArgument;
        // Handled before the range test, because the program change can lie among the rack's ids,
        // where it has no rack address.
        if (id == program_change_param_id) {
            copy_to_string128(program_change_text(value), string);
            return kResultOk;
        }
        if (id >= parameter_slot_count) return kInvalidArgument;
        // Works on a copy, so asking for a text changes no setting. Starting from the current rack
        // keeps texts that depend on another setting right, as guard details do on the guard's
        // mode.
        engine::RackState rack = controls_->current_rack();
        apply_normalized_to_rack(id, rack, static_cast<float>(value));
        copy_to_string128(parameter_value_text(id, rack), string);
        return kResultOk;
    });
}

tresult PluginComponent::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
    return guarded(kResultFalse, [&] {
        // The program change is allowed by name because its id equals parameter_slot_count when no
        // later block follows it.
        if (string == nullptr || missing(value) || (id >= parameter_slot_count && id != program_change_param_id)) {
            return kInvalidArgument;
        }
        // At most 127 units and the terminator are looked at.
        const auto text = utf16_to_utf8(string, 128);
        if (!text) return kInvalidArgument;
        const auto parsed = id == program_change_param_id ? program_change_value_of(*text) : parse_host_text(id, *text);
        // The output is written only for text that could be read; otherwise the caller's value
        // stays as it was.
        if (!parsed) return kResultFalse;
        value = *parsed;
        return kResultOk;
    });
}

ParamValue PluginComponent::normalizedParamToPlain(ParamID id, ParamValue value) {
    return guarded(value, [&] {
        // The plain value of the program change is the program's index, and a value that names no
        // program reads as 0.
        if (id == program_change_param_id) return static_cast<double>(program_of_normalized(value).value_or(0));
        return normalized_param_to_plain(id, value);
    });
}

ParamValue PluginComponent::plainParamToNormalized(ParamID id, ParamValue value) {
    return guarded(value, [&] {
        if (id == program_change_param_id) {
            // std::lround has no defined result for NaN or infinity, so those give 0.
            return std::isfinite(value) ? normalized_of_program(static_cast<std::int32_t>(std::lround(value))) : 0.0;
        }
        return plain_param_to_normalized(id, value);
    });
}

ParamValue PluginComponent::getParamNormalized(ParamID id) {
    return guarded(0.0, [&] {
        if (id == program_change_param_id) return program_value_.load();
        if (id >= parameter_slot_count) return 0.0;
        // Delivers queued messages first, so the host has heard of earlier changes by the time it
        // reads the value.
        bridge_->flush();
        // The level and tempo in double from their plain values: a host turns them back into
        // dB and BPM, where 0 dB must read as 0.
        const ParameterTag tag = ParameterAddress::from_id(id).tag;
        if (tag == ParameterTag::MasterLevel) return plain_param_to_normalized(id, controls_->current_rack().master.level_db);
        if (tag == ParameterTag::MasterTempo) return plain_param_to_normalized(id, controls_->current_rack().master.tempo_bpm);
        return static_cast<double>(controls_->param_value(id));
    });
}

tresult PluginComponent::setParamNormalized(ParamID id, ParamValue value) {
    return guarded(kResultFalse, [&] {
        if (id == program_change_param_id) {
            const auto index = program_of_normalized(value);
            // The stored value moves only after the program has loaded, so a failed choice leaves
            // the old one in place. What is stored is the exact position of the index, not the
            // value the host sent.
            if (!index || !load_program(*index)) return kResultFalse;
            program_value_ = normalized_of_program(*index);
            return kResultOk;
        }
        if (id >= parameter_slot_count) return kInvalidArgument;
        bridge_->flush();
        controls_->set_param(id, static_cast<float>(value));
        return kResultOk;
    });
}

// An unknown index or a program without a rack returns before anything is changed. The load is
// noted under the program's name only once the state has been applied.
bool PluginComponent::load_program(std::int32_t index) {
    const auto program = rig_program(index);
    if (!program) return false;
    const auto rack = rig_program_rack(*program);
    if (!rack) return false;
    // Through the state chunk, exactly as a host loading the program data would.
    if (!apply_state_chunk(StateWire::encode(*rack), *controls_, *bridge_, *processor_, active_)) return false;
    controls_->note_host_load(HostProgram{rig_program_name(*program), program->factory.has_value()});
    // Told at the host's next call, not inside this one: a host may hold its own lock while it
    // sets the program and take it again in restartComponent.
    bridge_->queue(HostMessage::values_changed());
    return true;
}

tresult PluginComponent::setComponentHandler(IComponentHandler* handler) {
    return guarded(kResultFalse, [&] { return bridge_->set_component_handler(handler); });
}

// No view until an editor window hook is registered.
IPlugView* PluginComponent::createView(FIDString) {
    return guarded(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        // Also gives no view once the bridge has been closed by terminate.
        if (!editor_window_hook_registered() || bridge_->closed()) return nullptr;
        auto host = std::make_shared<EditorHost>();
        // The bridge and the view both get the same EditorHost, which is how the bridge knows of
        // the view.
        bridge_->register_view(host);
        // The link shares ownership of the controls and the bridge but holds no pointer to this
        // component, so a view that stays open longer still has valid objects to use.
        auto link = std::make_shared<EditorLink>(controls_, bridge_);
        return static_cast<IPlugView*>(PluginView::create(std::move(link), std::move(host)));
    });
}

}  // namespace tv::plugin
