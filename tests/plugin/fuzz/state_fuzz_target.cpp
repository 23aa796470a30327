// Fuzz target for the state chunk decoder and the framed host-stream reader.
// Built by libFuzzer (tests/plugin/fuzz/run_state_fuzz.sh); the unit tests also
// run it over the seed chunks.

#include "engine/rigs/factory_rigs.hpp"
#include "plugin/state_stream.hpp"
#include "plugin/state_wire.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using namespace tv;

// A host stream over the input that hands out short pieces, as hosts may.
class PieceStream : public plugin::vst3::IBStream {
public:
    PieceStream(std::span<const std::uint8_t> bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    plugin::vst3::tresult queryInterface(const plugin::vst3::TUID, void** obj) override {
        *obj = nullptr;
        return plugin::vst3::kNoInterface;
    }
    plugin::vst3::uint32 addRef() override { return 1; }
    plugin::vst3::uint32 release() override { return 1; }
    plugin::vst3::tresult read(void* buffer, plugin::vst3::int32 n, plugin::vst3::int32* got) override {
        if (n < 0) std::abort();
        const std::size_t take = std::min({static_cast<std::size_t>(n), bytes_.size() - pos_, piece_});
        if (take > 0) std::memcpy(buffer, bytes_.data() + pos_, take);  // an empty input has no data pointer
        pos_ += take;
        *got = static_cast<plugin::vst3::int32>(take);
        return plugin::vst3::kResultOk;
    }
    plugin::vst3::tresult write(void*, plugin::vst3::int32, plugin::vst3::int32*) override {
        return plugin::vst3::kResultFalse;
    }
    plugin::vst3::tresult seek(plugin::vst3::int64, plugin::vst3::int32, plugin::vst3::int64*) override {
        return plugin::vst3::kNotImplemented;
    }
    plugin::vst3::tresult tell(plugin::vst3::int64*) override { return plugin::vst3::kNotImplemented; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t piece_;
};

void check(bool ok) {
    if (!ok) std::abort();
}

void decode_checked(std::span<const std::uint8_t> bytes, const engine::RackState& base) {
    const engine::RackState before = base;
    const auto decoded = plugin::StateWire::decode(bytes, base);
    check(base == before);
    if (!decoded) {
        check(!decoded.error().empty());
        return;
    }
    // Whatever decodes must encode to a chunk that decodes again.
    const auto again = plugin::StateWire::encode(*decoded);
    check(again.size() <= plugin::StateWire::max_encoded_bytes);
    check(plugin::StateWire::decode(again, base).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const engine::RackState base = *engine::factory_preset_by_name(engine::factory_rig_names()[3]);
    const std::span<const std::uint8_t> bytes(data, size);
    decode_checked(bytes, base);

    const std::size_t piece = 1 + (size > 4 ? data[4] % 9 : 0);
    PieceStream stream(bytes, piece);
    if (const auto chunk = plugin::read_state_stream(&stream)) {
        check(chunk->size() <= plugin::max_state_stream_bytes && chunk->size() + 4 <= size);
        check(std::equal(chunk->begin(), chunk->end(), data + 4));
        decode_checked(*chunk, base);
    }
    return 0;
}
