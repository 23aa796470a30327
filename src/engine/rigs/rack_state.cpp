/*
 * Holds the rules that keep a rig's settings in range and its chain free of repeats. Control
 * values are reached by key through the kind's descriptor, which also supplies the clamping and
 * the defaults. The chain is a fixed array with a length, and insertion, removal and moves shift
 * its entries in place. Taking a kind out leaves its slot alone, so its values are still there
 * when it is added again. A rack filled from elsewhere is brought back to these rules by sanitize.
 */
#include "engine/rigs/rack_state.hpp"

#include <algorithm>
#include <cmath>

namespace tv::engine {

namespace {

// An infinity takes the fallback too, not the nearer bound: a level of +inf becomes 0 dB, not 12
// dB. The test comes first because std::clamp would hand a NaN back unchanged.
float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

}  // namespace

bool ModuleState::set_param(const ModuleKindInfo& info, std::string_view control_key, float value) {
    const auto index = info.find_param(control_key);
    // The index comes from the descriptor while values has a fixed size, so it is checked against
    // that size before use.
    if (!index || *index >= values.size()) return false;
    values[*index] = info.controls[*index].clamp(value);
    return true;
}

std::optional<float> ModuleState::get_param(const ModuleKindInfo& info, std::string_view control_key) const {
    const auto index = info.find_param(control_key);
    if (!index || *index >= values.size()) return std::nullopt;
    return values[*index];
}

void ModuleState::clamp_to_descriptor(const ModuleKindInfo& info) {
    const std::size_t n = std::min(info.controls.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) values[i] = info.controls[i].clamp(values[i]);
}

ModuleState default_module_state(ModuleKind kind) {
    const auto& info = module_kind_info(kind);
    // The slot starts all zero, so the unused tail stays 0; module_in_use compares the whole array
    // and relies on that.
    ModuleState slot;
    for (std::size_t i = 0; i < info.controls.size() && i < slot.values.size(); ++i) {
        slot.values[i] = info.controls[i].default_value;
    }
    slot.enabled = info.default_enabled;
    return slot;
}

void MasterState::sanitize() {
    level_db = clamp_or(level_db, master_level_min_db, master_level_max_db, master_level_default_db);
    tempo_bpm = clamp_or(tempo_bpm, tempo_min_bpm, tempo_max_bpm, tempo_default_bpm);
    guard.sanitize();
}

std::optional<std::size_t> ChainOrder::position_of(ModuleKind kind) const {
    const auto in_use = used();
    const auto it = std::find(in_use.begin(), in_use.end(), kind);
    if (it == in_use.end()) return std::nullopt;
    return static_cast<std::size_t>(it - in_use.begin());
}

ChainOrder ChainOrder::from_kinds(std::span<const ModuleKind> list) {
    // The result is built in a fresh value, so dedupe can pass a view of its own entries and
    // assign over them afterwards. The list [A, B, A, C] gives [A, B, C] with len 3.
    ChainOrder out;
    for (const ModuleKind kind : list) {
        if (out.len >= module_kind_count) break;
        // A stored byte past the last kind names no module; dropping it keeps every reader in bounds.
        if (kind_index(kind) >= module_kind_count || out.contains(kind)) continue;
        out.kinds[out.len++] = kind;
    }
    return out;
}

void ChainOrder::dedupe() { *this = from_kinds(used()); }

ChainOrder ChainOrder::default_chain() {
    ChainOrder out;
    for (const auto& row : module_catalogue()) {
        // Relies on the catalogue marking no more than module_kind_count rows, as kinds has room
        // for just that many.
        if (row.in_default_chain) out.kinds[out.len++] = row.module_kind();
    }
    return out;
}

bool ChainOrder::operator==(const ChainOrder& other) const {
    const auto a = used();
    const auto b = other.used();
    // The four-iterator form compares the lengths as well, so a chain that is only the beginning
    // of the other is not equal to it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

RackState RackState::make_default() {
    RackState rack;
    for (std::size_t k = 0; k < module_kind_count; ++k) rack.modules[k] = default_module_state(static_cast<ModuleKind>(k));
    rack.master = MasterState{};
    rack.chain = ChainOrder::default_chain();
    return rack;
}

void RackState::sanitize() {
    // This also corrects a stored len above the kind count, since the rebuilt chain counts just
    // the entries it kept.
    chain.dedupe();
    for (std::size_t k = 0; k < module_kind_count; ++k) {
        modules[k].clamp_to_descriptor(module_kind_info(static_cast<ModuleKind>(k)));
    }
    master.sanitize();
}

void RackState::reset_module(ModuleKind kind) {
    module(kind).values = default_module_state(kind).values;
}

bool RackState::add_to_chain(ModuleKind kind) {
    bool inserted = false;
    const bool present = chain.contains(kind);
    if (!present && chain.size() < module_kind_count) {
        const std::size_t n = chain.size();
        chain.kinds[n] = kind;
        chain.len = static_cast<std::uint8_t>(n + 1);
        inserted = true;
        // The kind is appended first because move_in_chain works on kinds already present. With
        // [A, B, C] and anchor A, the new kind enters at 3 and moves to 1, giving [A, new, B, C].
        // If the anchor is absent it stays last.
        if (const auto anchor = module_kind_info(kind).placed_after) {
            if (const auto p = chain.position_of(*anchor)) move_in_chain(kind, *p + 1);
        }
    }
    // When the chain is full and the kind is not in it, the switch stays as it was.
    if (inserted || present) module(kind).enabled = true;
    return inserted;
}

bool RackState::remove_from_chain(ModuleKind kind) {
    const auto i = chain.position_of(kind);
    if (!i) return false;
    const std::size_t n = chain.size();
    std::copy(chain.kinds.begin() + static_cast<std::ptrdiff_t>(*i) + 1, chain.kinds.begin() + static_cast<std::ptrdiff_t>(n),
              chain.kinds.begin() + static_cast<std::ptrdiff_t>(*i));
    chain.kinds[n - 1] = ModuleKind{};
    chain.len = static_cast<std::uint8_t>(n - 1);
    return true;
}

bool RackState::move_in_chain(ModuleKind kind, std::size_t target) {
    const std::size_t n = chain.size();
    const auto found = chain.position_of(kind);
    if (!found) return false;
    const std::size_t i = *found;
    // The kind was found, so n is at least 1 and n - 1 cannot wrap.
    const std::size_t t = std::min(target, n - 1);
    if (t == i) return false;
    auto* k = chain.kinds.data();
    // The entries between the two positions shift by one to close the gap. In [A, B, C, D], moving
    // A to 2 gives [B, C, A, D]. Moving D to 1 gives [A, D, B, C]; that overlap runs to the right,
    // so it is copied from the back.
    if (i < t) {
        std::copy(k + i + 1, k + t + 1, k + i);
    } else {
        std::copy_backward(k + t, k + i, k + i + 1);
    }
    k[t] = kind;
    return true;
}

bool RackState::swap_in_chain(ModuleKind a, ModuleKind b) {
    if (a == b) return false;
    const auto pa = chain.position_of(a);
    const auto pb = chain.position_of(b);
    if (!pa || !pb) return false;
    std::swap(chain.kinds[*pa], chain.kinds[*pb]);
    return true;
}

bool module_in_use(const RackState& rack, ModuleKind kind) {
    if (is_first_generation(kind)) return true;
    if (rack.chain.contains(kind)) return true;
    const ModuleState& slot = rack.module(kind);
    const ModuleState defaults = default_module_state(kind);
    if (slot.enabled != defaults.enabled) return true;
    for (std::size_t i = 0; i < slot.values.size(); ++i) {
        // A NaN never equals its default, so it counts as a change.
        if (!(slot.values[i] == defaults.values[i])) return true;
    }
    return false;
}

}  // namespace tv::engine
