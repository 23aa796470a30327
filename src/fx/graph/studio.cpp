#include "fx/graph/studio.hpp"

#include "common/invariant.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

namespace {

using S = StudioEffectKind;

constexpr std::array<std::string_view, 22> shape_messages{
    "stereo delay descriptor shape",     "pattern delay descriptor shape",  "room descriptor shape",
    "acoustic room descriptor shape",    "de-esser descriptor shape",       "transient shaper descriptor shape",
    "stereo motion descriptor shape",    "flanger descriptor shape",        "stereo chorus descriptor shape",
    "saturation descriptor shape",       "harmonic drive descriptor shape", "resonance descriptor shape",
    "octave descriptor shape",           "stereo detune descriptor shape",  "harmonic tremolo descriptor shape",
    "envelope filter descriptor shape",  "limiter descriptor shape",        "dynamic EQ descriptor shape",
    "multiband descriptor shape",        "expander descriptor shape",       "rotary speaker descriptor shape",
    "stereo phaser descriptor shape"};

template <typename T>
StorageSize record() {
    return StorageSize{sizeof(T), 1};
}

template <std::size_t N>
std::array<double, N> step_all(std::span<SmoothedParameter> params) {
    return node_params_next<N>(params);
}

template <typename T>
T& kernel(StudioState& state) {
    return *std::get<std::unique_ptr<T>>(state);
}

}  // namespace

std::string_view studio_shape_message(StudioEffectKind kind) {
    return shape_messages[static_cast<std::size_t>(kind)];
}

Result<StorageSize, LayoutError> studio_effect_storage_size(const StudioLayout& layout) {
    switch (layout.kind) {
        case S::DeEsser: return record<DeEsserState>();
        case S::TransientShaper: return record<TransientShaperState>();
        case S::Limiter: return record<LimiterState>();
        case S::DynamicEq: return record<DynamicEqState>();
        case S::Expander: {
            auto line = studio_history_storage(layout);
            if (!line) return line;
            return record<ExpanderState>().checked_add(*line);
        }
        case S::StereoDelay:
        case S::PatternDelay: {
            auto histories = studio_history_storage(layout);
            if (!histories) return histories;
            const StorageSize state =
                layout.kind == S::StereoDelay ? record<StereoDelayState>() : record<PatternDelayState>();
            return state.checked_add(*histories);
        }
        // The oversamplers' kernels: two for the saturation, six for the harmonic drive.
        case S::Saturation:
            return record<SaturationState>().checked_add({2 * Oversampler::heap_bytes, 2});
        case S::HarmonicDrive:
            return record<HarmonicDriveState>().checked_add({6 * Oversampler::heap_bytes, 6});
        case S::Multiband: return record<MultibandState>();
        case S::StereoMotion: return record<StereoMotionState>();
        case S::HarmonicTremolo: return record<HarmonicTremoloState>();
        case S::StereoPhaser: return record<StereoPhaserState>();
        case S::Flanger:
        case S::RotarySpeaker: {
            auto histories = studio_history_storage(layout);
            if (!histories) return histories;
            const StorageSize own = layout.kind == S::Flanger ? record<FlangerState>() : record<RotarySpeakerState>();
            return own.checked_add(*histories);
        }
        case S::Room:
        case S::AcousticRoom:
        case S::StereoDetune: {
            auto histories = studio_history_storage(layout);
            if (!histories) return histories;
            return (layout.kind == S::StereoDetune ? record<StereoDetuneState>() : record<RoomState>())
                .checked_add(*histories);
        }
        case S::StereoChorus: {
            auto histories = studio_history_storage(layout);
            if (!histories) return histories;
            return record<StereoChorusState>().checked_add(*histories);
        }
        case S::EnvelopeFilter: return record<EnvelopeFilterState>();
        case S::Octave: return record<OctaveState>();
        case S::Resonance: {
            const auto* r = std::get_if<ResonanceLayout>(&layout.data);
            if (r == nullptr) return tv::unexpected(LayoutError::InvalidShape);
            auto buffers = resonance_buffer_storage(*r);
            if (!buffers) return buffers;
            return record<ResonanceState>().checked_add(*buffers);
        }
    }
    return tv::unexpected(LayoutError::InvalidShape);
}

ChorusSettings chorus_settings_from(std::span<const double, 15> v) {
    ChorusSettings s;
    s.rate_hz = v[1];
    s.cycle_beats = v[14];
    s.base_delay_ms = v[3];
    s.excursion_ms = v[2];
    s.tap_spread_ms = v[4];
    s.voice_phase_spread = v[5];
    s.right_phase_deg = v[6];
    s.blend = v[7];
    s.drift = v[8];
    s.low_cut_hz = v[9];
    s.high_cut_hz = v[10];
    s.width = v[11];
    s.wet_gain_db = v[12];
    s.mix = v[13];
    // Clamped to the byte range and truncated; NaN counts as 0 (the kernel makes it 1).
    s.voices = v[0] >= 255.0 ? std::uint8_t{255} : v[0] > 0.0 ? static_cast<std::uint8_t>(v[0]) : std::uint8_t{0};
    return s;
}

LimiterSettings limiter_settings_from(std::span<const double, 8> v) {
    LimiterSettings s;
    s.trim_db = static_cast<float>(v[0]);
    s.ceiling_db = static_cast<float>(v[1]);
    s.release_ms = static_cast<float>(v[2]);
    s.hold_ms = static_cast<float>(v[3]);
    s.program = static_cast<float>(v[4]);
    s.transient_link = static_cast<float>(v[6]);
    s.release_link = static_cast<float>(v[7]);
    s.contour = static_cast<float>(v[5]);
    return s;
}

StudioEffectRuntime build_studio_node(const StudioLayout& layout, std::span<const double> values) {
    if (values.size() != studio_value_count(layout.kind)) invariant_failed(studio_shape_message(layout.kind));
    StudioEffectRuntime node;
    node.kind = layout.kind;
    const float fs = layout.sample_rate;
    switch (layout.kind) {
        case S::DeEsser:
            node.state = std::make_unique<DeEsserState>(values.first<13>(), fs);
            break;
        case S::TransientShaper:
            node.state = std::make_unique<TransientShaperState>(values.first<8>(), fs);
            break;
        case S::Limiter:
            node.state = std::make_unique<LimiterState>(limiter_settings_from(values.first<8>()), fs);
            break;
        case S::DynamicEq:
            node.state = std::make_unique<DynamicEqState>(values.first<13>(), fs);
            break;
        case S::Expander:
            node.state = std::make_unique<ExpanderState>(layout.mode, values.first<16>(), static_cast<double>(fs));
            break;
        case S::StereoDelay:
            node.state = std::make_unique<StereoDelayState>(std::get<HistoryLayout>(layout.data), values.first<15>());
            break;
        case S::PatternDelay:
            node.state = std::make_unique<PatternDelayState>(std::get<HistoryLayout>(layout.data), values.first<38>());
            break;
        case S::Saturation:
            node.state = std::make_unique<SaturationState>(values.first<8>(), fs);
            break;
        case S::HarmonicDrive:
            node.state = std::make_unique<HarmonicDriveState>(values.first<21>(), fs);
            break;
        case S::Multiband:
            node.state = std::make_unique<MultibandState>(values.first<32>(), fs);
            break;
        case S::StereoMotion:
            node.state = std::make_unique<StereoMotionState>(values.first<7>(), fs, layout.mode);
            break;
        case S::Flanger:
            node.state = std::make_unique<FlangerState>(std::get<HistoryLayout>(layout.data), values.first<8>());
            break;
        case S::HarmonicTremolo:
            node.state = std::make_unique<HarmonicTremoloState>(tremolo_kernel_values(values.first<17>()), fs);
            break;
        case S::RotarySpeaker:
            node.state = std::make_unique<RotarySpeakerState>(std::get<HistoryLayout>(layout.data), values.first<18>());
            break;
        case S::StereoPhaser:
            node.state = std::make_unique<StereoPhaserState>(values.first<16>(), fs);
            break;
        case S::Room:
            node.state = std::make_unique<RoomState>(std::get<RoomLayout>(layout.data), values.first<13>());
            break;
        case S::AcousticRoom:
            node.state = std::make_unique<RoomState>(RoomState::acoustic(std::get<RoomLayout>(layout.data),
                                                                        values.first<18>()));
            break;
        case S::EnvelopeFilter:
            node.state = std::make_unique<EnvelopeFilterState>(values.first<18>(), fs);
            break;
        case S::Octave:
            node.state = std::make_unique<OctaveState>(values.first<15>(), fs);
            break;
        case S::StereoDetune:
            node.state = std::make_unique<StereoDetuneState>(std::get<HistoryLayout>(layout.data), values.first<17>());
            break;
        case S::Resonance:
            node.state = std::make_unique<ResonanceState>(std::get<ResonanceLayout>(layout.data), values.first<11>());
            break;
        case S::StereoChorus:
            node.state = std::make_unique<StereoChorusState>(std::get<ChorusLayout>(layout.data),
                                                             chorus_settings_from(values.first<15>()));
            break;
    }
    return node;
}

void StudioEffectRuntime::apply_params(std::span<SmoothedParameter> params) {
    switch (kind) {
        case S::DeEsser: {
            const auto p = step_all<13>(params);
            kernel<DeEsserState>(state).apply_params(p);
            break;
        }
        case S::TransientShaper: {
            const auto p = step_all<8>(params);
            kernel<TransientShaperState>(state).apply_params(p);
            break;
        }
        case S::Limiter: {
            const auto p = step_all<8>(params);
            kernel<LimiterState>(state).apply_params(limiter_settings_from(p));
            break;
        }
        case S::DynamicEq: {
            const auto p = step_all<13>(params);
            kernel<DynamicEqState>(state).apply_params(p);
            break;
        }
        case S::Expander: {
            const auto p = step_all<16>(params);
            kernel<ExpanderState>(state).apply_params(p);
            break;
        }
        case S::StereoDelay: {
            const auto p = step_all<15>(params);
            kernel<StereoDelayState>(state).apply_params(p);
            break;
        }
        case S::PatternDelay: {
            // Stored only; the frame step derives what changed.
            const auto p = step_all<38>(params);
            kernel<PatternDelayState>(state).set_params(p);
            break;
        }
        case S::Saturation: {
            const auto p = step_all<8>(params);
            kernel<SaturationState>(state).apply_params(p);
            break;
        }
        case S::HarmonicDrive: {
            const auto p = step_all<21>(params);
            kernel<HarmonicDriveState>(state).apply_params(p);
            break;
        }
        case S::Multiband: {
            const auto p = step_all<32>(params);
            kernel<MultibandState>(state).apply_params(p);
            break;
        }
        case S::StereoMotion: {
            const auto p = step_all<7>(params);
            kernel<StereoMotionState>(state).apply_params(p);
            break;
        }
        case S::Flanger: {
            const auto p = step_all<8>(params);
            kernel<FlangerState>(state).apply_params(p);
            break;
        }
        case S::HarmonicTremolo: {
            const auto p = step_all<17>(params);
            kernel<HarmonicTremoloState>(state).apply_params(tremolo_kernel_values(p));
            break;
        }
        case S::RotarySpeaker: {
            const auto p = step_all<18>(params);
            kernel<RotarySpeakerState>(state).apply_params(p);
            break;
        }
        case S::StereoPhaser: {
            const auto p = step_all<16>(params);
            kernel<StereoPhaserState>(state).apply_params(p);
            break;
        }
        case S::Room: {
            const auto p = step_all<13>(params);
            kernel<RoomState>(state).write_param_block(p);
            break;
        }
        case S::AcousticRoom: {
            const auto p = step_all<18>(params);
            kernel<RoomState>(state).apply_acoustic_params(p);
            break;
        }
        case S::EnvelopeFilter: {
            const auto p = step_all<18>(params);
            kernel<EnvelopeFilterState>(state).apply_params(p);
            break;
        }
        case S::Octave: {
            const auto p = step_all<15>(params);
            kernel<OctaveState>(state).apply_params(p);
            break;
        }
        case S::StereoDetune: {
            const auto p = step_all<17>(params);
            kernel<StereoDetuneState>(state).apply_params(p);
            break;
        }
        case S::Resonance: {
            const auto p = step_all<11>(params);
            kernel<ResonanceState>(state).apply_params(p);
            break;
        }
        case S::StereoChorus: {
            const auto p = step_all<15>(params);
            kernel<StereoChorusState>(state).apply_params(chorus_settings_from(p));
            break;
        }
    }
}

bool StudioEffectRuntime::takes_settled_values_once() const {
    switch (kind) {
        case S::DynamicEq:
        case S::Expander:
        case S::PatternDelay:
        case S::HarmonicTremolo:
        case S::RotarySpeaker:
            return true;
        default:
            return false;
    }
}

std::array<float, 2> StudioEffectRuntime::process_frame(float left, float right, double tempo_bpm) {
    const auto pair = [](std::pair<float, float> y) { return std::array<float, 2>{y.first, y.second}; };
    switch (kind) {
        case S::DeEsser: return kernel<DeEsserState>(state).process_frame(left, right);
        case S::TransientShaper: return kernel<TransientShaperState>(state).process_frame(left, right);
        case S::Limiter: {
            const auto [l, r] = kernel<LimiterState>(state).process_frame(left, right);
            return {l, r};
        }
        case S::DynamicEq: return kernel<DynamicEqState>(state).process_frame(left, right);
        case S::Expander: return kernel<ExpanderState>(state).process_frame(left, right);
        case S::StereoDelay: return pair(kernel<StereoDelayState>(state).process_frame(left, right, tempo_bpm));
        case S::PatternDelay: return pair(kernel<PatternDelayState>(state).process_frame(left, right, tempo_bpm));
        case S::Saturation: return pair(kernel<SaturationState>(state).process_frame(left, right));
        case S::HarmonicDrive: return pair(kernel<HarmonicDriveState>(state).process_frame(left, right));
        case S::Multiband: return pair(kernel<MultibandState>(state).process_frame(left, right));
        case S::StereoMotion: return kernel<StereoMotionState>(state).process_frame(left, right, tempo_bpm);
        case S::Flanger: return kernel<FlangerState>(state).process_frame(left, right);
        case S::HarmonicTremolo: return kernel<HarmonicTremoloState>(state).process_frame(left, right, tempo_bpm);
        case S::RotarySpeaker: return kernel<RotarySpeakerState>(state).process_frame(left, right);
        case S::StereoPhaser: return kernel<StereoPhaserState>(state).process_frame(left, right, tempo_bpm);
        case S::Room:
        case S::AcousticRoom: return kernel<RoomState>(state).process_frame(left, right);
        case S::EnvelopeFilter: return kernel<EnvelopeFilterState>(state).process_frame(left, right);
        case S::Octave: return kernel<OctaveState>(state).process_frame(left, right);
        case S::StereoDetune: return kernel<StereoDetuneState>(state).process_frame(left, right);
        case S::Resonance: return kernel<ResonanceState>(state).process_frame(left, right);
        case S::StereoChorus: {
            StereoChorusState& chorus = kernel<StereoChorusState>(state);
            chorus.set_tempo(tempo_bpm);
            return chorus.process_frame(true, left, right);
        }
    }
    return {left, right};
}

namespace {

template <typename Frame>
void each_frame(float* left, float* right, std::size_t n, Frame&& frame) {
    for (std::size_t k = 0; k < n; ++k) {
        const auto y = frame(left[k], right[k]);
        left[k] = y[0];
        right[k] = y[1];
    }
}

}  // namespace

void StudioEffectRuntime::process_block(float* left, float* right, std::size_t n, double tempo_bpm) {
    switch (kind) {
        case S::DynamicEq: {
            DynamicEqState& k = kernel<DynamicEqState>(state);
            each_frame(left, right, n, [&](float l, float r) { return k.process_frame(l, r); });
            return;
        }
        case S::Expander: {
            ExpanderState& k = kernel<ExpanderState>(state);
            each_frame(left, right, n, [&](float l, float r) { return k.process_frame(l, r); });
            return;
        }
        case S::PatternDelay: {
            kernel<PatternDelayState>(state).process_block(left, right, n, tempo_bpm);
            return;
        }
        case S::HarmonicTremolo: {
            kernel<HarmonicTremoloState>(state).process_block(left, right, n, tempo_bpm);
            return;
        }
        case S::RotarySpeaker: {
            kernel<RotarySpeakerState>(state).process_block(left, right, n);
            return;
        }
        default:
            each_frame(left, right, n, [&](float l, float r) { return process_frame(l, r, tempo_bpm); });
            return;
    }
}

void StudioEffectRuntime::reset() {
    switch (kind) {
        case S::DeEsser: kernel<DeEsserState>(state).clear_state(); break;
        case S::TransientShaper: kernel<TransientShaperState>(state).clear_detectors(); break;
        case S::Limiter: kernel<LimiterState>(state).reset(); break;
        case S::DynamicEq: kernel<DynamicEqState>(state).clear_state(); break;
        case S::Expander: kernel<ExpanderState>(state).reset(); break;
        case S::StereoDelay: kernel<StereoDelayState>(state).reset(); break;
        case S::PatternDelay: kernel<PatternDelayState>(state).reset(); break;
        case S::Saturation: kernel<SaturationState>(state).reset(); break;
        case S::HarmonicDrive: kernel<HarmonicDriveState>(state).reset(); break;
        case S::Multiband: kernel<MultibandState>(state).reset(); break;
        case S::StereoMotion: kernel<StereoMotionState>(state).reset(); break;
        case S::Flanger: kernel<FlangerState>(state).reset(); break;
        case S::HarmonicTremolo: kernel<HarmonicTremoloState>(state).reset(); break;
        case S::RotarySpeaker: kernel<RotarySpeakerState>(state).reset(); break;
        case S::StereoPhaser: kernel<StereoPhaserState>(state).reset(); break;
        case S::Room:
        case S::AcousticRoom: kernel<RoomState>(state).reset(); break;
        case S::EnvelopeFilter: kernel<EnvelopeFilterState>(state).reset(); break;
        case S::Octave: kernel<OctaveState>(state).reset(); break;
        case S::StereoDetune: kernel<StereoDetuneState>(state).reset(); break;
        case S::Resonance: kernel<ResonanceState>(state).reset(); break;
        case S::StereoChorus: kernel<StereoChorusState>(state).reset(); break;
    }
}

namespace {

const NodeRuntime* studio_node(const GraphRuntime& runtime, std::uint32_t identity, StudioEffectKind kind) {
    for (const NodeRuntime& node : runtime.nodes) {
        if (node.identity != identity) continue;
        if (node.tag != RuntimeTag::Studio) return nullptr;
        const auto* studio = std::get_if<StudioEffectRuntime>(&node.state);
        return studio != nullptr && studio->kind == kind ? &node : nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<std::array<double, 2>> GraphRuntime::expander_reduction(std::uint32_t identity) const {
    const NodeRuntime* node = studio_node(*this, identity, S::Expander);
    if (node == nullptr) return std::nullopt;
    const auto& studio = std::get<StudioEffectRuntime>(node->state);
    return std::get<std::unique_ptr<ExpanderState>>(studio.state)->reduction_db();
}

std::optional<float> GraphRuntime::dynamic_eq_reduction(std::uint32_t identity) const {
    const NodeRuntime* node = studio_node(*this, identity, S::DynamicEq);
    if (node == nullptr) return std::nullopt;
    const auto& studio = std::get<StudioEffectRuntime>(node->state);
    return std::get<std::unique_ptr<DynamicEqState>>(studio.state)->reduction_db();
}

}  // namespace tv::fx
