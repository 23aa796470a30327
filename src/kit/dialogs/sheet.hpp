#pragma once

// The kit's modal dialog surface: a rounded panel centred over a scrim, entering with the
// dialog motion, with an optional header band, a scrolling body and an optional footer.
// Present it once a frame while the dialog is open; stop presenting it to close it.

#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tv::kit {

class Context;
class Ui;

struct SheetHeader {
    std::uint8_t kind = 0;  // 1: a header band; anything else: none
    Tone tone = Tone::Neutral;
    bool show_close = false;
    KitIcon icon = no_icon;
    std::string_view title;
    std::optional<std::string_view> subtitle;
};

template <typename T>
struct SheetResponse {
    Rect panel_rect;
    T value{};
    bool close_requested = false;
};

struct Sheet;

struct SheetFrame {
    Rect panel_rect;
    bool close_requested = false;
};
SheetFrame present_sheet(const Sheet& sheet, Context& context, const std::function<void(Ui&)>& content,
                         const std::function<void(Ui&)>& footer);

struct Sheet {
    std::optional<float> max_height;
    SheetHeader header;
    Id id = root_id("zelko-sheet");
    std::string_view close_label;
    std::optional<Id> shake_id;
    float width = 472.0f;
    bool close_on_click_outside = true;
    bool close_on_escape = true;
    bool instant = false;

    // `content` draws the body and returns the sheet's value; `footer`, when given, draws
    // the footer row.
    template <typename F>
    auto present(Context& context, F&& content, const std::function<void(Ui&)>& footer = {}) const {
        using T = std::invoke_result_t<F&, Ui&>;
        SheetResponse<T> out;
        const SheetFrame frame = present_sheet(*this, context, [&](Ui& ui) { out.value = content(ui); }, footer);
        out.panel_rect = frame.panel_rect;
        out.close_requested = frame.close_requested;
        return out;
    }
};

struct SheetGeometry {
    float inset_x = 0.0f;
    float inset_y = 0.0f;
    float panel_width = 0.0f;
    float max_height = 0.0f;
};
SheetGeometry sheet_geometry(Rect screen, float wanted_width, std::optional<float> max_height);

struct HeaderBand {
    float height = 0.0f;
    float gap = 22.0f;
};
// Draws the header band at the region's cursor (nothing without a band); `close` is set
// by its close button.
HeaderBand sheet_header_band(Ui& ui, const SheetHeader& header, const KitTheme& theme, float panel_width,
                             std::string_view close_label, bool& close);

}  // namespace tv::kit
