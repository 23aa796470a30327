#pragma once

// The application's modal dialog: a panel centred over the scrim with a header band (icon
// tile, title, subtitle, close button), a scrolling body and an optional footer row whose
// height is remembered between frames. Present it once a frame while the dialog is open.

#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace tv::kit {

class Context;
class Ui;

struct ModalSpec {
    std::optional<float> max_height;  // none: the safe area's height
    Id id = root_id("zelko-modal");
    std::string_view title;
    std::string_view close_label;
    std::string_view subtitle;
    float width = 420.0f;
    KitIcon icon = no_icon;
    Tone icon_tone = Tone::Info;  // None: no icon tile
    bool show_close = true;
    bool close_on_scrim = true;
    bool close_on_escape = true;
    bool startup = false;  // shown before the workspace is first presented
};

struct ModalSizes {
    float width = 0.0f;
    float max_height = 0.0f;
    float content_width = 0.0f;
};

// Sizes for a safe area: the width between min(safe, 180) and the wanted width, the
// height limit at least min(safe, 120); a value that is not a number counts as the safe size.
ModalSizes modal_sizes(Rect safe_area, float width, std::optional<float> max_height);

struct ModalFrame {
    Rect panel;
    bool closed = false;
};

inline constexpr float modal_min_footer_height = 54.0f;

// `footer` draws the footer row: the region's cursor stands at the row's top-left and `row`
// is the row's rectangle (items are placed from its right edge by convention).
ModalFrame show_modal_dialog(const ModalSpec& spec, Context& context, const std::function<void(Ui&)>& content,
                             const std::function<void(Ui&, Rect row)>& footer = {});

}  // namespace tv::kit
