/*
 * Builds select-box options from language indexes; unknown ones are dropped, so an option's
 * position in the result is not its language index.
 */
#include "ui/dialogs/language_choices.hpp"

namespace tv::ui {

std::vector<kit::SelectOption> language_choices(std::span<const std::uint8_t> indexes) {
    std::vector<kit::SelectOption> out;
    out.reserve(indexes.size());
    for (const std::uint8_t index : indexes) {
        if (index >= language_labels.size()) continue;
        out.push_back(kit::SelectOption{std::nullopt, std::string(language_labels[index]), kit::no_icon, true});
    }
    return out;
}

}  // namespace tv::ui
