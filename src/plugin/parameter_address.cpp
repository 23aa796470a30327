/*
 * Maps host parameter ids to places in a rack and converts their values to and from the host's
 * 0..1 range. A table built at compile time holds each id's address and the chunk format that
 * introduced it; the functions look the id up there and then switch on the address's tag. They
 * keep no state of their own and read or change only the rack passed in. The scalings for reading,
 * writing and normalizing plain values have to agree, or a value would shift on its way to the
 * host and back.
 */
#include "plugin/parameter_address.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"

#include <algorithm>
#include <cmath>

namespace tv::plugin {
namespace {

using engine::ModuleKind;

// An entry's position in the table is its parameter id, so the order of entries is part of what
// hosts and saved projects rely on.
struct ListedParameter {
    ParameterAddress address;
    std::uint16_t since_format = 0;
};
using AddressTable = std::array<ListedParameter, parameter_slot_count>;

// The list, derived from the kinds' rows. The frozen listing test catches a row
// edit that would move an id.
constexpr AddressTable build_table() {
    // Slots start out value-initialised, so one that is never filled keeps the Invalid tag and
    // shows up in the count below.
    AddressTable t{};
    std::size_t n = 0;
    // Ids follow the order in which the rows are visited. A row too many would write past the
    // array, which constant evaluation rejects.
    list_host_parameters(engine::catalogue_rows::kCatalogue, [&](ParameterAddress a, std::uint16_t format) { t[n++] = ListedParameter{a, format}; });
    // A gap in the block numbers would leave a kind's parameters out.
    std::size_t rack = 0;
    for (const auto& p : t) rack += p.address.tag == ParameterTag::Invalid ? 0 : 1;
    // The table is a constexpr variable, so reaching this throw stops the build; it cannot happen
    // while the plug-in runs.
    if (rack != rack_parameter_count) throw "a kind's later block is missing from the parameter list";
    // An older chunk format stores a leading part of the list.
    for (std::size_t i = 1; i < n; ++i) {
        // Formats may repeat but not fall: 1, 1, 2 passes, while 1, 2, 1 stops the build.
        // parameters_in_format depends on this order.
        if (t[i].since_format < t[i - 1].since_format) throw "a later block is stored by an older format";
    }
    return t;
}

constexpr AddressTable address_table = build_table();

// Gives null when the kind or the control index is out of range, so callers need a fallback value.
const engine::ControlDescriptor* descriptor_of(const ParameterAddress& a) {
    if (a.kind >= engine::module_kind_count) return nullptr;
    const auto& info = engine::module_kind_info(a.module_kind());
    if (a.index >= info.controls.size()) return nullptr;
    return &info.controls[a.index];
}

// NaN passes through std::clamp unchanged, so callers test for finite values themselves.
float unit_clamp(float n) { return std::clamp(n, 0.0f, 1.0f); }

}  // namespace

ParameterAddress ParameterAddress::from_id(std::uint32_t id) {
    if (!is_rack_parameter(id)) return {};
    return address_table[id].address;
}

std::optional<std::uint32_t> ParameterAddress::to_id(const ParameterAddress& address) {
    // Rejected before the search so that an Invalid address can never match a table entry and be
    // given an id.
    if (address.tag == ParameterTag::Invalid) return std::nullopt;
    const auto it = std::find_if(address_table.begin(), address_table.end(),
                                 [&](const ListedParameter& p) { return p.address == address; });
    if (it == address_table.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it - address_table.begin());
}

std::uint16_t host_parameter_count() { return parameter_slot_count; }

bool parameter_is_bypass(std::uint32_t id) {
    return ParameterAddress::from_id(id).tag == ParameterTag::MasterBypass;
}

std::size_t first_generation_param_count(ModuleKind kind) {
    // A kind outside the catalogue gives 0 instead of reaching for a row that does not exist.
    if (engine::kind_index(kind) >= engine::module_kind_count) return 0;
    return engine::module_kind_info(kind).host.first_block;
}

std::uint16_t parameter_since_format(std::uint32_t id) {
    return is_rack_parameter(id) ? address_table[id].since_format : 0;
}

std::size_t parameters_in_format(std::uint16_t format) {
    // Stops at the first entry from a later format, which is enough because formats never fall
    // along the table. With formats 1, 1, 2, 3, asking for 2 gives 3.
    std::size_t n = 0;
    while (n < address_table.size() && address_table[n].since_format <= format) ++n;
    return n;
}

std::string parameter_title(std::uint32_t id) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    switch (a.tag) {
        case ParameterTag::ModuleEnabled:
            return std::string(engine::module_kind_info(a.module_kind()).name) + " / Enabled";
        case ParameterTag::ModuleControl: {
            const auto* d = descriptor_of(a);
            return std::string(engine::module_kind_info(a.module_kind()).name) + " / " +
                   (d ? std::string(d->label) : std::string("?"));
        }
        case ParameterTag::MasterLevel: return "Master / Level";
        case ParameterTag::MasterPeakGuard: return "Master / Peak Guard";
        case ParameterTag::PeakGuardDetail:
            return "Master / Peak Guard / " + std::string(fx::peak_guard_controls[a.index].label);
        case ParameterTag::MasterTempo: return "Master / Tempo";
        case ParameterTag::MasterBypass: return "Master / Bypass";
        case ParameterTag::Invalid: break;
    }
    return "\u2014";
}

float parameter_default_normalized(std::uint32_t id) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    switch (a.tag) {
        case ParameterTag::ModuleEnabled:
            return engine::module_kind_info(a.module_kind()).default_enabled ? 1.0f : 0.0f;
        case ParameterTag::ModuleControl: {
            const auto* d = descriptor_of(a);
            return d ? d->to_normalized(d->default_value) : 0.0f;
        }
        // This is 0 dB on the -24..12 dB scale: 24 / 36 = 0.6666667. It must change together with
        // that scale.
        case ParameterTag::MasterLevel: return 0.6666667f;
        case ParameterTag::MasterPeakGuard: return 1.0f;
        case ParameterTag::PeakGuardDetail:
            return fx::peak_guard_position_from_value(a.index, fx::peak_guard_controls[a.index].default_value);
        // This is 120 bpm on the 40..260 scale: (120 - 40) / 220 = 0.36363637.
        case ParameterTag::MasterTempo: return 0.36363637f;
        case ParameterTag::MasterBypass:
        case ParameterTag::Invalid: break;
    }
    return 0.0f;
}

namespace {

float guard_detail_value(const fx::PeakGuardSettings& g, std::uint8_t detail) {
    switch (detail) {
        case fx::peak_guard_ceiling_control: return g.ceiling_db;
        case fx::peak_guard_release_control: return g.release_ms;
        case fx::peak_guard_hold_control: return g.hold_ms;
        // Any index other than the three above reads the adaptive percentage.
        default: return g.adaptive_percent;
    }
}

}  // namespace

float parameter_normalized_from_rack(std::uint32_t id, const engine::RackState& rack) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    switch (a.tag) {
        case ParameterTag::ModuleEnabled: return rack.module(a.module_kind()).enabled ? 1.0f : 0.0f;
        case ParameterTag::ModuleControl: {
            const auto* d = descriptor_of(a);
            return d ? d->to_normalized(rack.module(a.module_kind()).values[a.index]) : 0.0f;
        }
        // Maps -24..12 dB to 0..1, so -6 dB gives 18 / 36 = 0.5. Nothing is clamped here, so a
        // level outside that range gives a result outside 0..1.
        case ParameterTag::MasterLevel: return (rack.master.level_db + 24.0f) / 36.0f;
        case ParameterTag::MasterTempo: return (rack.master.tempo_bpm - 40.0f) / 220.0f;
        case ParameterTag::MasterPeakGuard: return rack.master.peak_guard_enabled ? 1.0f : 0.0f;
        case ParameterTag::MasterBypass: return rack.master.bypass ? 1.0f : 0.0f;
        case ParameterTag::PeakGuardDetail:
            return fx::peak_guard_position_from_value(a.index, guard_detail_value(rack.master.guard, a.index));
        case ParameterTag::Invalid: break;
    }
    return 0.0f;
}

void apply_normalized_to_rack(std::uint32_t id, engine::RackState& rack, float n) {
    const ParameterAddress a = ParameterAddress::from_id(id);
    if (a.tag == ParameterTag::Invalid) return;
    // Has to come before the clamp, which would let NaN through. A peak guard detail returns to
    // its own default; everything else carries on as 0, which means off for a switch, -24 dB for
    // the level and 40 bpm for the tempo.
    if (!std::isfinite(n)) {
        if (a.tag == ParameterTag::PeakGuardDetail) {
            rack.master.guard.set_control(a.index, fx::peak_guard_controls[a.index].default_value);
            return;
        }
        n = 0.0f;
    }
    n = unit_clamp(n);
    // Switches turn on from the midpoint: 0.5 is on, 0.49 is off.
    const bool on = n >= 0.5f;
    switch (a.tag) {
        case ParameterTag::ModuleEnabled: rack.module(a.module_kind()).enabled = on; break;
        case ParameterTag::MasterPeakGuard: rack.master.peak_guard_enabled = on; break;
        case ParameterTag::MasterBypass: rack.master.bypass = on; break;
        case ParameterTag::ModuleControl:
            if (const auto* d = descriptor_of(a)) {
                // Only this value changed: the rest of the rack is as clamped as it was.
                rack.module(a.module_kind()).values[a.index] = d->clamp(d->from_normalized(n));
            }
            break;
        case ParameterTag::MasterLevel:
            // The inverse of the reading formula: 0.5 gives 18 - 24 = -6 dB, and 1 gives 12 dB.
            rack.master.level_db = n * 36.0f - 24.0f;
            rack.master.sanitize();
            break;
        case ParameterTag::MasterTempo:
            // 0.5 gives 110 + 40 = 150 bpm, and 1 gives 260 bpm.
            rack.master.tempo_bpm = n * 220.0f + 40.0f;
            rack.master.sanitize();
            break;
        case ParameterTag::PeakGuardDetail:
            rack.master.guard.set_control(a.index, fx::peak_guard_value_from_position(a.index, n));
            break;
        case ParameterTag::Invalid: break;
    }
}

// Takes a value in the parameter's own unit and gives its host position without needing a rack.
float normalize_plain_value(const ParameterAddress& a, float plain) {
    float n = 0.0f;
    switch (a.tag) {
        case ParameterTag::ModuleControl: {
            const auto* d = descriptor_of(a);
            n = d ? d->to_normalized(plain) : 0.0f;
            break;
        }
        case ParameterTag::MasterLevel: n = (plain + 24.0f) / 36.0f; break;
        case ParameterTag::PeakGuardDetail: n = fx::peak_guard_position_from_value(a.index, plain); break;
        case ParameterTag::MasterTempo: n = (plain - 40.0f) / 220.0f; break;
        // Covers the on/off parameters, and an Invalid address too, which is treated like a switch
        // and not refused.
        default: n = plain >= 0.5f ? 1.0f : 0.0f; break;
    }
    // Tested after the conversion, so an overflow in the formula is caught as well. A level of 30
    // dB gives 54 / 36 = 1.5 and is clamped to 1, but an infinite level gives 0, not 1.
    return std::isfinite(n) ? unit_clamp(n) : 0.0f;
}

}  // namespace tv::plugin
