#pragma once

#include "plugin/controls_shared.hpp"
#include "plugin/host_bridge.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tv::plugin {

// Framing on the host stream: a u32 little-endian length, then the chunk.
inline constexpr std::size_t max_state_stream_bytes = 65536;

vst3::tresult write_state_stream(vst3::IBStream* stream, std::span<const std::uint8_t> chunk);
// The framed chunk, or none for a missing stream, a failed read or a length above the limit.
std::optional<std::vector<std::uint8_t>> read_state_stream(vst3::IBStream* stream);

// getState: the current rack, encoded and framed.
vst3::tresult write_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge);
// setState: decodes onto the current rack and publishes it. A refused chunk
// changes nothing and gives kInvalidArgument.
vst3::tresult read_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge,
                         GuardedProcessor& processor, bool active);
// Decodes a chunk onto the current rack and publishes it, as setState does; false
// (nothing changed) when the chunk is refused.
bool apply_state_chunk(std::span<const std::uint8_t> chunk, ControlsShared& controls, HostBridge& bridge,
                       GuardedProcessor& processor, bool active);
// The controller's setState and setComponentState: read_state, then flush.
vst3::tresult load_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge,
                         GuardedProcessor& processor, bool active);

}  // namespace tv::plugin
