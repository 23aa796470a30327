#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "common/result.hpp"
#include "fx/modulation/chorus.hpp"
#include "fx/core/node_kind.hpp"
#include "fx/core/layout.hpp"
#include "fx/core/storage.hpp"
#include "fx/graph/studio_kind.hpp"
#include "fx/space/room.hpp"

namespace tv::fx {

struct EchoLayout {
    std::size_t history_length = 0;     // n + 4 samples per channel
    std::size_t bytes_per_channel = 0;  // 4 (n + 4)
    std::size_t bytes_total = 0;        // 8 (n + 4)
    std::uint32_t channels = 2;
    float planning_sample_rate = 0.0f;  // max(fs, 1000)
};
Result<EchoLayout, LayoutError> echo_layout(float capacity_ms, float sample_rate);

struct ModulationLayout {
    std::size_t history_length = 0;     // L samples per channel
    std::size_t bytes_per_channel = 0;  // 4 L
};
Result<ModulationLayout, LayoutError> modulation_layout(float sample_rate);

struct PhaserLayout {
    std::uint32_t stages = 0;
    std::size_t bytes_per_stage_array = 0;  // 4 x stages
};
Result<PhaserLayout, LayoutError> phaser_layout(std::uint32_t stages, float sample_rate);

// Storage of a prepared FFT of size n (a power of two) as the resonance analyser
// holds it, with its transform buffers.
Result<StorageSize, LayoutError> prepared_fft_storage_size(std::size_t n);

// Lookahead delay line of the expander by mode 0..3: 0, 96, 240 or 480 frames of
// 16 bytes, one block when not empty.
Result<StorageSize, LayoutError> expander_lookahead_storage(std::uint8_t mode);

// The studio part of a ProcessorLayout, with the layout data of kernels that
// plan their own storage.
struct StudioLayout {
    StudioEffectKind kind = StudioEffectKind::StereoDelay;
    std::uint8_t mode = 0;
    float sample_rate = 0.0f;
    std::variant<std::monostate, HistoryLayout, ResonanceLayout, RoomLayout, ChorusLayout> data;
};

// The studio layout of a node of kind 12 to 34; kinds with histories or
// analysis buffers get them from their kernel's own planner.
Result<StudioLayout, LayoutError> plan_node_storage(const NodeKind& kind, float sample_rate);

// Storage of a studio node beyond its one state record: its histories, the
// expander's lookahead line, the resonance analyser's buffers.
Result<StorageSize, LayoutError> studio_history_storage(const StudioLayout& layout);

// Tags of ProcessorLayout: 0..21 are the StudioEffectKind values.
enum class ProcessorTag : std::uint8_t {
    Passthrough = 22,  // StereoInput, GainBalance, Gain
    Biquad = 23,
    Echo = 24,
    PlateReverb = 25,
    StereoBus = 26,
    Dynamics = 27,
    Compressor = 28,
    Drive = 29,
    Modulation = 30,
    Phaser = 31,
};

struct ProcessorLayout {
    std::uint8_t tag = static_cast<std::uint8_t>(ProcessorTag::Passthrough);
    std::variant<std::monostate, EchoLayout, ModulationLayout, PhaserLayout, StudioLayout> data;
    StorageSize storage;  // everything the node's kernel state allocates

    bool is_studio() const { return tag < static_cast<std::uint8_t>(ProcessorTag::Passthrough); }
};

// The ProcessorLayout tag a node kind must carry.
std::uint8_t processor_tag_for(NodeKindId id);

}  // namespace tv::fx
