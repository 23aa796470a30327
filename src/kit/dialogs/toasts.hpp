#pragma once

// Transient notices in a floating layer over the window. The caller owns the list and
// decides how long each toast lives; the stack only presents and reports presses.

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

class Context;
class Ui;

enum class ToastPlacement : std::uint8_t { BottomRight = 0, TopRight = 1, BottomCenter = 2 };

struct Toast {
    std::optional<std::string_view> message;  // line feeds separate its lines
    std::optional<std::string_view> action;
    std::string_view title;
    std::uint64_t key = 0;
    Tone tone = Tone::Neutral;
    bool dismissible = true;
};

enum class ToastEventKind : std::uint64_t { Action = 0, Dismiss = 1 };

struct ToastEvent {
    ToastEventKind kind = ToastEventKind::Action;
    std::uint64_t index = 0;
    friend bool operator==(const ToastEvent&, const ToastEvent&) = default;
};

struct ToastStack {
    std::string dismiss_label;
    std::optional<float> offset;
    Id id = root_id("zelko-toasts");
    float max_width = 380.0f;
    ToastPlacement placement = ToastPlacement::BottomRight;

    // The layer's content: the toasts that fit, top to bottom; presses go to `events`.
    void show(Ui& area, float width, float max_height, std::span<const Toast> toasts,
              std::vector<ToastEvent>& events) const;
};

// Draws the stack (nothing for an empty list) and returns this frame's presses in drawing
// order. Toasts that do not fit in the window are left out for the frame; indices always
// refer to the list passed in.
std::vector<ToastEvent> show_toasts(const ToastStack& stack, Context& context, std::span<const Toast> toasts);

float toast_stack_width(float max_width, float screen_width);
// The body lines: split at line feeds, a carriage return before one dropped, empty lines skipped.
std::vector<std::string_view> toast_message_lines(std::string_view message);
float toast_text_width(float row_width, float spacing, bool dismissible);
// The panel id of toast `index` with `key`.
Id toast_panel_id(const ToastStack& stack, std::uint64_t key, std::uint64_t index);

}  // namespace tv::kit
