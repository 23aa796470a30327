#pragma once

#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace tv::kit {

// One setting of a settings page: icon, title, description and a trailing control.
struct SettingsRow {
    // Height of the label part (icon, title, description) drawn at `width`.
    static float measure(const Ui& ui, const KitTheme& theme, KitIcon icon, std::string_view title,
                         std::string_view description, float width);
    // Draws the label part, `width` wide and as high as it measures.
    static Response show(Ui& ui, const KitTheme& theme, KitIcon icon, std::string_view title,
                         std::string_view description, float width);
    // A whole row: the control at the right, or under the label when the panel is narrow.
    static Response show_with_control(Ui& ui, KitIcon icon, std::string_view title, std::string_view description,
                                      const std::function<void(Ui&)>& control);
    template <typename F>
    static auto show_with_control_result(Ui& ui, KitIcon icon, std::string_view title, std::string_view description,
                                         F&& control) {
        using R = std::invoke_result_t<F&, Ui&>;
        std::optional<R> result;
        const Response row = show_with_control(ui, icon, title, description,
                                               [&](Ui& inner) { result.emplace(control(inner)); });
        return std::pair<Response, std::optional<R>>{row, std::move(result)};
    }
};

// The width below which a row stacks its control under the label.
float settings_narrow_threshold(std::string_view description);
// Space between control and label, so that together with the item spacing it is 12.
float settings_control_gap(float item_spacing);

}  // namespace tv::kit
