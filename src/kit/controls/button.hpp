#pragma once

#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/input.hpp"
#include "kit/paint/color.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::kit {

class Ui;

enum class ButtonVariant : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, DangerSoft = 3, Danger = 4 };
enum class ControlSize : std::uint8_t { Default = 0, Small = 1, Medium = 2, Large = 3, ExtraLarge = 4 };

struct ButtonColors {
    Color fill;
    Color hover_fill;
    Color text;
};

struct KeyShortcut {
    Modifiers modifiers;
    Key key = Key::A;
};

// The platform text of a shortcut, with arrow keys as their symbols ("Ctrl+Shift+↓").
std::string shortcut_text(const KeyShortcut& shortcut);

ButtonColors button_colors(const KitTheme& theme, ButtonVariant variant, bool selected);

struct ButtonMetrics {
    float padding;
    float font_size;
    float height;
    float icon_size;
    float radius;
};
ButtonMetrics button_metrics(ControlSize size, bool comfortable);

// Between a button's icon and its label.
inline constexpr float button_icon_label_gap = 6.5f;
// A leading icon with a label and nothing trailing: the content sits this far right of
// centre (one point left), which balances the icon's lighter ink against the label.
inline constexpr float button_leading_icon_nudge = -1.0f;

struct Button {
    std::string_view label;
    float min_width = 0.0f;
    std::optional<KeyShortcut> shortcut;
    Sense sense = Sense::ClickAndFocus;
    KitIcon leading_icon = no_icon;
    KitIcon trailing_icon = no_icon;
    Tone status_dot = Tone::None;
    ButtonVariant variant = ButtonVariant::Secondary;
    ControlSize size = ControlSize::Default;
    bool selected = false;
    bool full_width = false;

    // `id` is the button's own widget id (hover memory, focus, description).
    Response show(Ui& ui, Id id) const;
    // The width `show` takes in this region (without `full_width`), for rows laid out ahead.
    float natural_width(const Ui& ui) const;
};

struct IconButtonMetrics {
    float width;
    float height;
    float half_glyph;
    float radius() const { return height >= 32.0f ? 7.0f : 6.0f; }
};
IconButtonMetrics icon_button_metrics(ControlSize size, bool comfortable);

struct IconButton {
    std::string_view tooltip;
    KitIcon icon = no_icon;
    Tone status_dot = Tone::None;
    ButtonVariant variant = ButtonVariant::Ghost;
    ControlSize size = ControlSize::Default;
    bool selected = false;

    Response show(Ui& ui, Id id) const;
};

// A small Secondary (DangerSoft for the danger tone) button; a negative or non-finite
// minimum width counts as 0.
Response text_button(Ui& ui, Id id, std::string_view label, float min_width, Tone tone);
// A small Ghost close button, drawn only when `show`; true when activated.
bool icon_button_clicked(Ui& ui, Id id, bool show, std::string_view tooltip);
// A Ghost button that puts `text` on the clipboard; true in the frame it copied, which
// is when the clipboard gives the text back (only then does it show the copied look).
bool copy_button_show(Ui& ui, Id feedback_id, std::string_view copy_label, std::string_view copied_label,
                      std::string_view text);
// After an activation by the focused widget, removes this frame's Space and Enter
// presses so that nothing else acts on them.
void consume_activation_keys(Ui& ui, const Response& response);

WidgetInfo toggle_widget_info(const Button& button, bool enabled);

}  // namespace tv::kit
