/*
 * Looks up catalogue rows by key and a row's controls by theirs, scanning in table order and
 * returning the first exact match, with null or nullopt when there is none.
 */
#include "engine/catalogue/module_catalogue.hpp"

namespace tv::engine {

using catalogue_rows::kCatalogue;

std::optional<std::size_t> ModuleKindInfo::find_param(std::string_view control_key) const {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].key == control_key) return i;
    }
    return std::nullopt;
}

const ControlDescriptor* ModuleKindInfo::param_by_key(std::string_view control_key) const {
    const auto index = find_param(control_key);
    // Points into the row's own control array; nothing is copied.
    return index ? &controls[*index] : nullptr;
}

std::span<const ModuleKindInfo, module_kind_count> module_catalogue() {
    return std::span<const ModuleKindInfo, module_kind_count>(kCatalogue);
}

const ModuleKindInfo* lookup_module_kind(std::string_view key) {
    for (const auto& row : kCatalogue) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

}  // namespace tv::engine
