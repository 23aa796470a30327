/*
 * Encodes a rack as a tagged, versioned byte string and decodes such bytes over a base rack. The
 * layout is a four-byte tag, a 16-bit version, a chain length with one byte per module, a guard
 * mode byte from version 3 on, and then one float per parameter id; version 1 has its floats
 * straight after the version. Encoding picks the lowest version that can hold what the rack uses,
 * so older readers can still load simple racks. Decoding works on a copy, so a refused chunk
 * leaves the base untouched.
 */
#include "plugin/state_wire.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "plugin/parameter_address.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tv::plugin {
namespace {

using engine::ModuleKind;

// Fills the single "{}" of a message.
std::string fill(std::string_view text, std::string_view value) {
    // The text must contain the placeholder; its absence is not checked.
    const auto at = text.find("{}");
    return std::string(text.substr(0, at)) + std::string(value) + std::string(text.substr(at + 2));
}
std::string fill(std::string_view text, std::size_t value) { return fill(text, std::to_string(value)); }

using engine::RackState;

constexpr std::array<std::uint8_t, 4> magic = {'T', 'V', '0', '1'};
// Ids every format stores; later ones may rest on their defaults when a word is missing.
const std::size_t first_block_end = parameters_in_format(1);

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_f32(std::vector<std::uint8_t>& out, float f) {
    // The bit pattern is stored low byte first whatever the machine's order: 1.0 is 0x3F800000 and
    // becomes 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

float get_f32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads four bytes from the given offset without a bounds check, so the caller must have made
    // sure they exist.
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    return std::bit_cast<float>(bits);
}

// Whether the rack sets anything that the kind's later block holds: a later kind in
// use, or a later control of a default-chain kind off its default.
bool later_block_in_use(const RackState& rack, const engine::ModuleKindInfo& row) {
    // A kind outside the default chain came with its format as a whole, so use of the module
    // decides, not single controls.
    if (!row.in_default_chain) return engine::module_in_use(rack, row.module_kind());
    const auto& slot = rack.module(row.module_kind());
    for (std::size_t i = row.host.first_block; i < row.controls.size(); ++i) {
        if (!(slot.values[i] == row.controls[i].default_value)) return true;
    }
    return false;
}

// Ids that a short old chunk may lack and that then take their defaults rather
// than keeping the current value: guard details and later-added controls.
bool later_addition(const ParameterAddress& a) {
    if (a.tag == ParameterTag::PeakGuardDetail) return true;
    return a.tag == ParameterTag::ModuleControl && a.index >= first_generation_param_count(a.module_kind());
}

}  // namespace

std::size_t StateWire::parameter_count(std::uint16_t version) {
    // Zero stands for a version this build cannot read or write.
    if (version == 0 || version > newest_version) return 0;
    return parameters_in_format(version);
}

std::uint16_t StateWire::minimum_version(const RackState& rack) {
    // A true-peak guard needs the mode byte, which starts with version 3; other racks start from
    // 2, the first version that stores the chain.
    std::uint16_t version = rack.master.guard.mode == fx::PeakGuardMode::TruePeak ? 3 : 2;
    for (const auto& row : engine::catalogue_rows::kCatalogue) {
        // The version only rises. Starting from 2, used blocks introduced in 4 and 6 give 6, while
        // an unused block from 7 leaves it there.
        if (row.host.since_format > version && later_block_in_use(rack, row)) version = row.host.since_format;
    }
    return version;
}

std::vector<std::uint8_t> StateWire::encode(const RackState& rack) {
    const std::uint16_t version = minimum_version(rack);
    const std::size_t words = parameter_count(version);
    const auto chain = rack.chain.used();
    std::vector<std::uint8_t> out;
    out.reserve(max_encoded_bytes);
    out.insert(out.end(), magic.begin(), magic.end());
    put_u16(out, version);
    out.push_back(static_cast<std::uint8_t>(chain.size()));
    for (const ModuleKind kind : chain) out.push_back(static_cast<std::uint8_t>(kind));
    // Must follow the same version rule as decode, or the floats after it would be read one byte
    // off.
    if (version > 2) out.push_back(rack.master.guard.mode == fx::PeakGuardMode::TruePeak ? 1 : 0);
    for (std::uint32_t id = 0; id < words; ++id) put_f32(out, parameter_normalized_from_rack(id, rack));
    return out;
}

Result<RackState, std::string> StateWire::decode(std::span<const std::uint8_t> bytes, const RackState& base) {
    const std::size_t n = bytes.size();
    if (n < 6) return unexpected(std::string("state is too short to be a Tessarvolind rack"));
    if (std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        return unexpected(std::string("state does not start with the Tessarvolind tag"));
    }
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    // Parameters that a short chunk lacks keep the base's values, except where defaults are set
    // below.
    RackState r = base;
    // Versions 1 and 2 carry no guard mode and mean the live one, whatever the base had.
    r.master.guard.mode = fx::PeakGuardMode::Live;
    if (version == 0) return unexpected(std::string("state format 0 is not supported"));
    if (version > newest_version) {
        return unexpected(fill("state format {} is newer than this build supports", version));
    }
    const std::size_t words = parameter_count(version);
    std::size_t at = 6;
    if (version == 1) {
        r.chain = engine::ChainOrder::default_chain();
    } else {
        if (n == 6) return unexpected(std::string("state is truncated before the rack chain header"));
        const std::size_t len = bytes[6];
        // Bounds the writes into the chain's fixed slots below.
        if (len > engine::module_kind_count) {
            return unexpected(fill("state declares {} rack slots, more than this build supports", len));
        }
        // At least seven bytes are known to exist here, so the unsigned subtraction cannot wrap.
        if (n - 7 < len) return unexpected(std::string("state is truncated inside the rack chain"));
        engine::ChainOrder chain;
        for (std::size_t i = 0; i < len; ++i) {
            const std::uint8_t byte = bytes[7 + i];
            const auto kind = engine::module_kind_from_index(byte);
            if (!kind) return unexpected(fill("state references unknown rack module slot {}", byte));
            if (chain.contains(*kind)) {
                return unexpected(
                    fill("state repeats rack module {} in the chain", engine::module_kind_info(*kind).key));
            }
            chain.kinds[chain.len++] = *kind;
        }
        r.chain = chain;
        // With three modules in the chain the mode byte sits at offset 10 and the parameters start
        // at 11.
        at = 7 + len;
        if (version >= 3) {
            const bool has_mode = at < n;
            const std::uint8_t mode = has_mode ? bytes[at] : 0xFF;
            // Version 3 must name the true-peak mode; mode 0 is accepted only from version 4 on.
            if (!has_mode || mode > 1 || (version == 3 && mode == 0)) {
                return unexpected(std::string("state has a missing or unsupported master guard mode"));
            }
            if (mode == 1) r.master.guard.mode = fx::PeakGuardMode::TruePeak;
            ++at;
            // From version 3 on the full parameter block is required; shorter blocks are tolerated
            // only in versions 1 and 2.
            if (n - at < 4 * words) {
                return unexpected(fill("state format {} is truncated inside its parameters", version));
            }
        }
    }
    // What a kind's later block holds and the chunk lacks takes the defaults.
    for (const auto& row : engine::catalogue_rows::kCatalogue) {
        if (row.host.since_format <= version) continue;
        const ModuleKind kind = row.module_kind();
        if (row.in_default_chain) {
            auto& slot = r.module(kind);
            // Controls before the later block are left alone, as the chunk's own words may still
            // set them.
            for (std::size_t i = row.host.first_block; i < row.controls.size(); ++i) {
                slot.values[i] = row.controls[i].default_value;
            }
            continue;
        }
        // Such a module in the chain would have no settings in this version, so the chunk is
        // refused rather than played with defaults.
        if (r.chain.contains(kind)) {
            return unexpected(fill("state requires a {} payload for that module", row.name));
        }
        // Without this, settings of an unused module would carry over from the base rack.
        r.module(kind) = engine::default_module_state(kind);
    }
    for (std::uint32_t id = 0; id < words; ++id) {
        const std::size_t word_at = at + 4 * static_cast<std::size_t>(id);
        const ParameterAddress a = ParameterAddress::from_id(id);
        // A word cut off partway counts as missing: with parameters at offset 7 and 18 bytes in
        // all, ids 0 and 1 are read, and the 3 bytes left for id 2 are ignored.
        if (word_at + 4 > n) {
            if (later_addition(a)) apply_normalized_to_rack(id, r, parameter_default_normalized(id));
            continue;
        }
        const float word = get_f32(bytes, word_at);
        // Clamping would turn a NaN or an infinity into an edge setting without a word.
        if (!std::isfinite(word)) return unexpected(fill("state holds a value that is not a number for parameter {}", id));
        // Ids of the first block skip this exact comparison and go through the ordinary
        // conversion.
        if (id >= first_block_end && a.tag == ParameterTag::ModuleControl) {
            const auto& controls = engine::module_kind_info(a.module_kind()).controls;
            if (a.index < controls.size()) {
                const auto& d = controls[a.index];
                // The exact default position restores the exact default, free of rounding.
                if (word == d.to_normalized(d.default_value)) {
                    r.module(a.module_kind()).values[a.index] = d.default_value;
                    continue;
                }
            }
        }
        apply_normalized_to_rack(id, r, word);
    }
    // Runs last, once the chain, the guard mode and the parameters are all in place.
    r.sanitize();
    return r;
}

}  // namespace tv::plugin
