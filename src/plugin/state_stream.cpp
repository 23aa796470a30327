/*
 * Moves a rack between the shared controls and a host stream. Saving flushes the bridge, encodes
 * the current rack and writes a length followed by the bytes. Loading reads that frame back,
 * decodes it over the current rack, publishes the result and then tries to bring the engine up to
 * date under the processor lock. The stream helpers loop over partial transfers, so callers see
 * either a whole transfer or a failure.
 */
#include "plugin/state_stream.hpp"

#include "plugin/state_wire.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

namespace tv::plugin {
namespace {

// The stream interface counts bytes in a signed 32-bit integer, so one call can ask for no more
// than this.
constexpr std::size_t max_piece = static_cast<std::size_t>(std::numeric_limits<vst3::int32>::max());

// Hosts may take fewer bytes than offered; loop until all went or the stream failed.
bool write_all(vst3::IBStream& stream, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto ask = static_cast<vst3::int32>(std::min(size, max_piece));
        vst3::int32 written = 0;
        const vst3::tresult r = stream.write(const_cast<std::uint8_t*>(data), ask, &written);
        // A zero count is a failure even with a good result, otherwise the loop could spin for
        // ever.
        if (r != vst3::kResultOk || written <= 0 || written > ask) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A count the host reports above what was asked is never trusted.
bool read_all(vst3::IBStream& stream, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto ask = static_cast<vst3::int32>(std::min(size, max_piece));
        vst3::int32 got = 0;
        const vst3::tresult r = stream.read(data, ask, &got);
        // kResultFalse is accepted as long as bytes arrived, so a short read that reports it still
        // counts; no bytes at all ends the attempt.
        if ((r != vst3::kResultOk && r != vst3::kResultFalse) || got <= 0 || got > ask) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

vst3::tresult write_state_stream(vst3::IBStream* stream, std::span<const std::uint8_t> chunk) {
    if (stream == nullptr || chunk.size() > max_state_stream_bytes) return vst3::kInvalidArgument;
    const auto count = static_cast<std::uint32_t>(chunk.size());
    // Low byte first: a chunk of 300 bytes is announced as 44, 1, 0, 0.
    const std::uint8_t length[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    if (!write_all(*stream, length, sizeof length)) return vst3::kResultFalse;
    // An empty chunk passes here without a stream call, leaving just the four length bytes.
    if (!write_all(*stream, chunk.data(), chunk.size())) return vst3::kResultFalse;
    return vst3::kResultOk;
}

std::optional<std::vector<std::uint8_t>> read_state_stream(vst3::IBStream* stream) {
    if (stream == nullptr) return std::nullopt;
    std::uint8_t length[4] = {};
    if (!read_all(*stream, length, sizeof length)) return std::nullopt;
    const std::uint32_t count = static_cast<std::uint32_t>(length[0]) | (static_cast<std::uint32_t>(length[1]) << 8) |
                                (static_cast<std::uint32_t>(length[2]) << 16) |
                                (static_cast<std::uint32_t>(length[3]) << 24);
    // Checked before anything is allocated for it.
    if (count > max_state_stream_bytes) return std::nullopt;
    std::vector<std::uint8_t> chunk(count);
    if (!read_all(*stream, chunk.data(), chunk.size())) return std::nullopt;
    return chunk;
}

vst3::tresult write_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge) {
    // Must come before the rack is read, so that the encoded state is taken after the flush.
    bridge.flush();
    const auto chunk = StateWire::encode(controls.current_rack());
    return write_state_stream(stream, chunk);
}

vst3::tresult read_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge,
                         GuardedProcessor& processor, bool active) {
    const auto chunk = read_state_stream(stream);
    if (!chunk) return vst3::kInvalidArgument;
    if (!apply_state_chunk(*chunk, controls, bridge, processor, active)) return vst3::kInvalidArgument;
    // Noted only once the chunk was accepted; a direct call of apply_state_chunk does not note a
    // load.
    controls.note_host_load(std::nullopt);
    return vst3::kResultOk;
}

bool apply_state_chunk(std::span<const std::uint8_t> chunk, ControlsShared& controls, HostBridge& bridge,
                       GuardedProcessor& processor, bool active) {
    auto rack = StateWire::decode(chunk, controls.current_rack());
    if (!rack) return false;
    // set_rack runs in either case; its result and the active flag together decide whether a
    // restart is queued.
    if (controls.set_rack(*rack) && active) bridge.queue(HostMessage::restart());
    // setState never waits for the audio thread: a busy engine picks the rack up on its next block.
    std::unique_lock lock(processor.processor_lock, std::try_to_lock);
    if (lock.owns_lock()) sync_engine_from_shared(controls, processor.engine);
    return true;
}

vst3::tresult load_state(vst3::IBStream* stream, ControlsShared& controls, HostBridge& bridge,
                         GuardedProcessor& processor, bool active) {
    const vst3::tresult r = read_state(stream, controls, bridge, processor, active);
    // Runs after a refused state too. read_state itself leaves the restart message queued.
    bridge.flush();
    return r;
}

}  // namespace tv::plugin
