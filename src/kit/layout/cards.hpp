#pragma once

// The small pieces that give pages their structure: card and section headers, the notice
// card, the empty-state panel, dividers, the status bar frame and the window scrim.

#include "kit/chrome/panels.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace tv::kit {

class Context;
class Ui;

struct CardHeader {
    std::optional<std::string_view> eyebrow;
    std::optional<std::string_view> description;
    std::string_view title;
    KitIcon icon = no_icon;
    bool separator = false;
    bool hero = false;
};

struct EmptyState {
    std::string_view title;
    std::string_view description;
    KitIcon icon = no_icon;
    bool compact = false;
};

struct NoticeCard {
    std::string_view title;
    std::string_view dismiss_label;
    std::optional<std::string_view> description;
    KitIcon icon = no_icon;
    Tone tone = Tone::None;  // None hides the icon tile
    bool dismissible = false;
};

struct StatusBarOptions {
    Id panel_id = root_id("zelko-status-bar");
    bool rounded_corners = true;
};

using TrailingContent = std::function<void(Ui&)>;

Response card_header_show(Ui& panel, const CardHeader& header, const TrailingContent& trailing = nullptr);
Response section_header_show(Ui& panel, std::string_view label, std::string_view count, bool monospace_count, bool rule);
Response section_header_row(Ui& panel, std::string_view label, bool rule, const TrailingContent& trailing);
Response empty_state_panel(Ui& panel, const EmptyState& state);
Response notice_card_show(Ui& panel, const KitTheme& theme, const NoticeCard& card, bool& dismissed, float card_width);
// The text column of a notice card `card_width` wide.
float notice_text_width(float card_width, float spacing, bool dismissible, bool icon_tile);
// The description column of an empty state in a region `available` wide.
float empty_state_text_width(float available);

void paint_divider(Ui& panel);
Response vertical_divider(Ui& panel);
void paint_full_width_rule(Ui& panel, const KitTheme& theme);
Response status_bar_frame(Ui& panel, const StatusBarOptions& options, const std::function<void(Ui&)>& content);
void paint_window_scrim(Context& context, const Painter& painter, bool dark, float progress);

}  // namespace tv::kit
