/*
 * Converts between the rack in memory and the preset document that is stored, and words the errors
 * for that work. Loading checks the schema, lays the document's modules over a default rack, then
 * applies chain and master values and sanitises the result; saving goes the other way and leaves
 * out unused modules and a default chain. Both directions use catalogue keys as names, so renaming
 * a key affects stored presets.
 */
#include "engine/rigs/preset_document.hpp"

#include <type_traits>

namespace tv::engine {

namespace {

// Merges several lambdas into one visitor, with one call operator for each error type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Every error alternative needs a lambda here, because std::visit does not compile if one is
// unhandled.
std::string RackError::fmt() const {
    return std::visit(
        Overloaded{
            [](const NoSuchModule& e) { return "unknown rack module `" + e.module_key + "`"; },
            [](const NoSuchControl& e) {
                return "module `" + e.module_key + "` declares no control `" + e.control_key + "`";
            },
            [](const UnsupportedPresetSchema& e) {
                return "rack preset schema version " + std::to_string(e.found) + " is not supported (expected " +
                       std::to_string(e.expected) + ")";
            },
            [](const UnsupportedSettingsSchema& e) {
                return "settings schema version " + std::to_string(e.found) + " is not supported (expected " +
                       std::to_string(e.expected) + ")";
            },
            [](const InvalidJson& e) { return "the file is not valid rack JSON: `" + e.path + "`: " + e.message; },
            [](const Io& e) { return "could not " + e.action + " `" + e.path + "`: " + e.message; },
        },
        value);
}

// A shorter wording than fmt: JSON and file errors lose their path, and the rest fall through to
// the full text.
std::string rack_error_message(const RackError& error) {
    if (const auto* e = std::get_if<RackError::InvalidJson>(&error.value)) return "not valid preset JSON: " + e->message;
    if (const auto* e = std::get_if<RackError::Io>(&error.value)) return e->message;
    return error.fmt();
}

// Fails at the first unknown key. The rack is a local value, so an error never exposes a
// half-filled one.
tv::Result<RackState, RackError> rack_from_document(const PresetDocument& document) {
    if (document.schema_version != preset_schema_version)
        return tv::unexpected(
            RackError{RackError::UnsupportedPresetSchema{document.schema_version, preset_schema_version}});

    RackState rack = RackState::make_default();
    for (const auto& [module_key, wire] : document.modules) {
        const ModuleKindInfo* info = lookup_module_kind(module_key);
        if (!info) return tv::unexpected(RackError{RackError::NoSuchModule{module_key}});
        ModuleState& slot = rack.module(info->module_kind());
        for (const auto& [control_key, value] : wire.controls) {
            const auto index = info->find_param(control_key);
            if (!index) return tv::unexpected(RackError{RackError::NoSuchControl{module_key, control_key}});
            // The document's value is limited by that control's own clamp before it is stored.
            slot.values[*index] = info->controls[*index].clamp(value);
        }
        slot.enabled = wire.enabled;
    }

    if (document.chain) {
        std::vector<ModuleKind> kinds;
        kinds.reserve(document.chain->size());
        for (const auto& key : *document.chain) {
            const ModuleKindInfo* info = lookup_module_kind(key);
            if (!info) return tv::unexpected(RackError{RackError::NoSuchModule{key}});
            kinds.push_back(info->module_kind());
        }
        rack.chain = ChainOrder::from_kinds(kinds);
        // Runs after the modules are read, because a module outside the chain must end up off even
        // if the document enabled it.
        for (std::size_t k = 0; k < module_kind_count; ++k) {
            const auto kind = static_cast<ModuleKind>(k);
            if (!rack.chain.contains(kind)) rack.module(kind).enabled = false;
        }
    }

    rack.master.level_db = document.master.level_db;
    rack.master.tempo_bpm = document.master.tempo_bpm;
    rack.master.guard = document.master.guard;
    rack.master.peak_guard_enabled = document.master.limiter;
    // Bypass is not part of the document, so a loaded preset starts with it off.
    rack.master.bypass = false;
    rack.sanitize();
    return rack;
}

PresetDocument document_from_rack(std::string name, const RackState& rack) {
    PresetDocument doc;
    doc.schema_version = preset_schema_version;
    doc.name = std::move(name);
    for (const ModuleKindInfo& info : module_catalogue()) {
        const ModuleKind kind = info.module_kind();
        if (!module_in_use(rack, kind)) continue;
        const ModuleState& slot = rack.module(kind);
        ModuleWire wire;
        wire.enabled = slot.enabled;
        for (std::size_t i = 0; i < info.controls.size() && i < max_module_controls; ++i)
            wire.controls.emplace(std::string(info.controls[i].key), slot.values[i]);
        doc.modules.emplace(std::string(info.key), std::move(wire));
    }
    // An absent chain means the default order, which loading takes from the default rack.
    if (!(rack.chain == ChainOrder::default_chain())) {
        std::vector<std::string> keys;
        for (ModuleKind kind : rack.chain.used()) keys.emplace_back(module_kind_info(kind).key);
        doc.chain = std::move(keys);
    }
    doc.master.level_db = rack.master.level_db;
    doc.master.tempo_bpm = rack.master.tempo_bpm;
    doc.master.guard = rack.master.guard;
    doc.master.limiter = rack.master.peak_guard_enabled;
    return doc;
}

}  // namespace tv::engine
