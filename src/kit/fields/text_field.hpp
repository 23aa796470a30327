#pragma once

#include "kit/access/widget_info.hpp"
#include "kit/controls/button.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

class Ui;

using TextFieldValidation = FieldValidation;

// The kit's single-line text input; in secret mode it is the password field.
struct TextField {
    TextField(std::uint64_t id_salt, std::string& text) : id_salt(id_salt), text(&text) {}

    TextFieldValidation validation;
    std::optional<float> width;      // 260 when absent
    std::optional<float> height;     // the size table's when absent
    std::optional<float> text_size;  // the size table's when absent
    std::optional<float> inset;      // 10 when absent
    std::uint64_t id_salt = 0;
    std::string* text;
    std::string_view hint;
    std::string_view show_label = "Show secret";
    std::string_view hide_label = "Hide secret";
    std::optional<std::string_view> label;
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> suffix;
    bool secret = false;
    bool monospace = false;
    ControlSize size = ControlSize::Default;
    KitIcon icon = no_icon;

    // The editor's interaction record; `changed` in the frame the text changed.
    Response show(Ui& ui) const;
};

// The width a field takes of the region: the request limited to what is available, but
// never below the minimum (nor the available width below 24).
float field_width(const Ui& ui, float requested, float minimum);
// The same rule for a given available width (infinite when the region is unbounded).
float field_width_in(float available, float requested, float minimum);

struct FieldMetrics {
    float height;
    float text_size;
    float radius;
};
// The size table shared by the text, search and select fields.
FieldMetrics field_metrics(ControlSize size, bool comfortable);

// The show/hide button of a secret field; flips `revealed` when pressed.
Response password_reveal_button(Ui& ui, Rect field, Id field_id, const KitTheme& theme, std::string_view show_label,
                                std::string_view hide_label, bool& revealed);
// The warning or error line under a field (nothing for other kinds or an empty message).
void text_field_validation_line(Ui& ui, const KitTheme& theme, const TextFieldValidation& validation, float width);

// Where the editable text lies in a field from `left` to `right`; a negative prefix or
// suffix width means there is none.
struct TextArea {
    float left;
    float right;
    float edge;    // where decorations start: 26 with an icon, else the inset
    float reveal;  // reserved for the reveal button
    float check;   // reserved for the check mark
};
TextArea text_field_text_area(float left, float right, float prefix_width, float suffix_width, bool secret, bool valid,
                              bool icon, float inset);

struct TextFieldPaint {
    Rect rect;
    float radius = 5.0f;
    bool focused = false;
    float focus_t = 0.0f;
    bool secret = false;
    KitIcon icon = no_icon;
    std::string_view prefix;
    std::string_view suffix;
    float text_right = 0.0f;
    float edge = 10.0f;     // E: where the prefix starts from the left edge
    float reveal = 0.0f;    // C
    float check = 0.0f;     // B
};
void text_field_paint(Ui& ui, const KitTheme& theme, const TextFieldValidation& validation, const TextFieldPaint& paint);

// The alpha of a field's focus halo: 32 to 38 while focused, 17 for an unfocused warning
// or error, none otherwise.
int field_halo_alpha(bool focused, float focus_t, TextFieldValidation::Kind kind);

}  // namespace tv::kit
