#pragma once

#include "common/result.hpp"
#include "engine/rigs/rack_state.hpp"
#include "plugin/parameter_address.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tv::plugin {

// The rack as the host stores it in its project: "TV01", a u16 version, the chain,
// the guard mode and one little-endian f32 per host parameter. The encoder writes
// the lowest version that holds the rack, so older builds keep reading projects
// that use nothing newer.
struct StateWire {
    // Format 3 added the guard mode byte; every later one a kind's later block.
    static constexpr std::uint16_t newest_version = [] {
        std::uint16_t v = 3;
        for (const auto& row : engine::catalogue_rows::kCatalogue) v = std::max(v, row.host.since_format);
        return v;
    }();
    // Tag, version, chain length, a full chain, guard mode and every parameter word.
    static constexpr std::size_t max_encoded_bytes = 4 + 2 + 1 + engine::module_kind_count + 1 + 4 * parameter_slot_count;

    static std::vector<std::uint8_t> encode(const engine::RackState& rack);
    // The decoded rack on top of base (the current rack), or the reason it was refused.
    static Result<engine::RackState, std::string> decode(std::span<const std::uint8_t> bytes,
                                                          const engine::RackState& base);
    static std::uint16_t minimum_version(const engine::RackState& rack);
    // Parameter words of a version (0 for an unknown one).
    static std::size_t parameter_count(std::uint16_t version);
};

}  // namespace tv::plugin
