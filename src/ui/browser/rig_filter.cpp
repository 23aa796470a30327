/*
 * Sorts the rigs into own and factory rows that pass the search text and the style.
 * `filter_rig_rows` makes a single pass and keeps the incoming order within each group. The style
 * narrows factory rigs only.
 */
#include "ui/browser/rig_filter.hpp"

#include "app/platform/unicode_text.hpp"
#include "engine/rigs/factory_rigs.hpp"

#include <array>
#include <string>

namespace tv::ui {

namespace {

struct CategoryLabel {
    std::string_view english;
    std::string_view chinese;
};

// Indexed by category number, so the order must match the values of `engine::rig_category`, with
// All at `rig_category_all`.
constexpr std::array<CategoryLabel, 7> category_labels{{
    {"Clean", "清音"},
    {"Rock", "摇滚"},
    {"Metal", "金属"},
    {"Lead", "主音"},
    {"Blues", "布鲁斯"},
    {"Ambient", "氛围"},
    {"All", "全部"},
}};

}  // namespace

std::string_view rig_category_label(bool chinese, std::uint8_t category) {
    const CategoryLabel& label = category_labels[category < category_labels.size() ? category : rig_category_all];
    return chinese ? label.chinese : label.english;
}

// Only the ends of the filter are trimmed: " lead " finds "Lead One", while spaces inside it must
// match.
bool name_contains_filter(std::string_view name, std::string_view filter) {
    const std::string_view trimmed = app::trim_unicode_space(filter);
    if (trimmed.empty()) return true;
    return app::unicode_lower(name).find(app::unicode_lower(trimmed)) != std::string::npos;
}

bool rig_matches_filter(const app::RigListEntry& entry, std::string_view filter, std::uint8_t category) {
    if (entry.bank != app::rig_bank_factory || !name_contains_filter(entry.name, filter)) return false;
    return category == rig_category_all || static_cast<std::uint8_t>(engine::rig_category(entry.name)) == category;
}

RigRows filter_rig_rows(std::span<const app::RigListEntry> rigs, std::string_view filter, std::uint8_t category) {
    RigRows rows;
    for (const app::RigListEntry& entry : rigs) {
        if (entry.bank != app::rig_bank_factory) {
            // Set before the name test, so it stays true when a search hides every own rig and the
            // list does not then claim that none are saved.
            rows.has_user_rigs = true;
            if (name_contains_filter(entry.name, filter)) rows.user.push_back(entry);
        } else if (rig_matches_filter(entry, filter, category)) {
            rows.factory.push_back(entry);
        }
    }
    return rows;
}

}  // namespace tv::ui
