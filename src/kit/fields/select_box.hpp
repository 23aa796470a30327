#pragma once

#include "kit/controls/button.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::kit {

class Ui;

struct SelectOption {
    std::optional<std::string> detail;
    std::string label;
    KitIcon icon = no_icon;
    bool enabled = true;
};

struct SelectSearch {
    std::string* query;  // emptied each time the popup opens
    std::string_view placeholder;
};

using SelectMatch = std::pair<std::size_t, const SelectOption*>;

// The kit's drop-down choice: a closed box and a popup list anchored to it.
struct SelectBox {
    std::optional<float> width;        // 180 when absent
    std::optional<float> popup_width;  // the larger of the box width and 220 when absent
    std::uint64_t id_salt = 0;
    std::optional<std::string_view> placeholder;  // "select.prompt" when absent
    std::optional<SelectSearch> search;
    std::optional<std::string_view> empty_text;   // "select.empty" when absent
    std::optional<std::string_view> clear_label;  // "search.clear" when absent
    ControlSize size = ControlSize::Default;
    KitIcon icon = no_icon;

    // The closed box's record; `changed` when the popup changed the selection this frame.
    Response show(Ui& ui, std::optional<std::size_t>& selection, std::span<const SelectOption> options) const;
};

// The index form: the index is kept within the list and written back when it changes.
Response select_index_show(const SelectBox& box, Ui& ui, std::size_t& index, std::span<const SelectOption> options);

// The query as the filter compares it: surrounding white space removed, lower-cased
// with the full Unicode mapping.
std::string normalize_query(std::string_view query);
// Whether an option's label or detail, lower-cased, contains the normalised query.
bool option_matches_query(std::string_view query, const SelectOption& option);
std::vector<SelectMatch> collect_matching_option_indices(std::span<const SelectOption> options, std::string_view query);

struct SelectKeys {
    bool changed = false;
    bool moved = false;
    bool activate = false;
};
// Enter, ArrowDown or ArrowUp over the enabled matches, the first found acting.
SelectKeys select_popup_keyboard(Ui& ui, std::span<const SelectMatch> matches, std::optional<std::size_t>& selection);

// One row of the list; true when a click on it changed the selection (it then closes `popup`).
bool select_option_row(Ui& ui, std::size_t index, const SelectOption& option, std::optional<std::size_t>& selection,
                       const KitTheme& theme, bool moved, Id box_id);

// The popup's width in a window whose drawing area is `window_width` wide.
float select_popup_width(std::optional<float> requested, float box_width, float window_width);

struct SelectFieldLook {
    Rect rect;
    Id box_id = Id::from_hash(1);
    float radius = 5.0f;
    bool open = false;
    bool hovered = false;
    bool focused = false;
    bool chosen = false;
    KitIcon icon = no_icon;
    std::string_view text;
    float text_size = 13.0f;
};
// The closed box's look.
void select_field_show(Ui& ui, const KitTheme& theme, const SelectFieldLook& look);

}  // namespace tv::kit
