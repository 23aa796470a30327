#pragma once

// A collapsible section of a rack card: a compact header with a turning chevron, and when
// open a divider and the section's controls, scrolled into view just after opening.

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tv::studio {

inline constexpr float section_header_height = 22.0f;
inline constexpr float section_header_min_width = 48.0f;
inline constexpr float section_title_size = 11.2f;
inline constexpr float section_chevron_seconds = 0.2f;
inline constexpr float section_scroll_margin = 5.0f;

struct RackCardSection {
    // Header, and when open the divider, the content and the scroll into view.
    static void show(kit::Ui& ui, std::uint64_t id_source, std::string_view title,
                     const std::function<void(kit::Ui&)>& content);
    static kit::Response header(kit::Ui& ui, kit::Id section, std::string_view title, bool& open);
    static void divider(kit::Ui& ui, const kit::KitTheme& theme, std::optional<std::string_view> caption);
    static void scroll_into_view(kit::Ui& ui, kit::Id opened_frame, kit::Rect header, kit::Rect body);

    static kit::Id section_id(const kit::Ui& ui, std::uint64_t id_source);
    static kit::Id opened_frame_id(const kit::Ui& ui, std::uint64_t id_source);
};

// How a just-opened section must scroll: the section's top or bottom to the view's edge.
enum class SectionScroll : std::uint8_t { None, AlignTop, AlignBottom };
SectionScroll section_scroll(kit::Rect section, kit::Rect clip);

// The chevron's three points for a turn value 0 (pointing right) .. 1 (pointing down).
struct Chevron {
    kit::Vec2 a, tip, b;
};
Chevron section_chevron(kit::Vec2 center, float turn);

}  // namespace tv::studio
