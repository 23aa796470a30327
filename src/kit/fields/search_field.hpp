#pragma once

#include "kit/controls/button.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

class Ui;
class Context;

struct SearchField {
    SearchField(std::uint64_t id_salt, std::string& query) : id_salt(id_salt), query(&query) {}

    std::optional<float> width;  // 280 when absent
    std::uint64_t id_salt = 0;
    std::string* query;
    std::string_view placeholder;
    std::string_view clear_label;
    std::optional<std::string_view> label;
    std::optional<std::string_view> shortcut;
    ControlSize size = ControlSize::Default;
};

struct SearchFieldResult {
    Response response;     // the editor's; `changed` also when the field cleared the query
    bool cleared = false;  // Escape or the clear button emptied the query in this frame
};

SearchFieldResult search_field_show(const SearchField& field, Ui& ui);

// Where the parts of a search field of width W go.
struct SearchLayout {
    bool clear_button;
    bool leading_icon;
    bool key_badge;
    float right_reserve;
    float text_left;
    float text_right;
};
// `badge_width` is the shortcut text's width at 10.5 points, negative without a shortcut.
SearchLayout search_field_layout(float left, float right, bool query_empty, bool focused, float badge_width);

struct SearchPaint {
    Rect rect;
    float radius = 5.0f;
    bool focused = false;
    float focus_t = 0.0f;
    bool leading_icon = false;
    bool key_badge = false;
    std::optional<std::string_view> shortcut;
};
// Paints the frame; the caller puts it behind the text.
void search_field_paint(Ui& ui, const KitTheme& theme, const SearchPaint& paint);

// Empties the query as an undoable edit of the field's editor (`input` is its id).
void clear_search_query(Context& context, Id input, std::string& query);

}  // namespace tv::kit
