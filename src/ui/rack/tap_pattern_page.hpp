#pragma once

#include "kit/ids.hpp"
#include "ui/rack/module_controls.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The pattern delay's detail page: three pages, and on the first a picker of taps A..H
// showing one tap's three controls.

inline constexpr float tap_pages_max_width = 468.0f;
inline constexpr float tap_picker_max_width = 360.0f;

// The control range [first, end) of a page (and, on page 0, of a tap).
std::pair<std::size_t, std::size_t> tap_pattern_range(const engine::ModuleKindInfo& info, std::uint32_t page,
                                                      std::uint8_t tap);

void draw_tap_pattern_page(kit::Ui& ui, kit::Id detail, const CardControls& card);

}  // namespace tv::ui
