/*
 * Draws a page selector, on the first page also a tap picker, and then the controls that belong to
 * the choice. The page and the tap are read from UI memory under the detail id, changed by the
 * segmented controls and written back before tap_pattern_range turns them into a slice of the
 * kind's control list. The new choice therefore decides which controls the same frame shows.
 */
#include "ui/rack/tap_pattern_page.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"
#include "ui/kinds/kind_controls.hpp"
#include "ui/memory/ui_memory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tv::ui {

namespace {

constexpr std::size_t tap_count = pattern_tap_count;
constexpr std::array<std::string_view, 3> page_titles = {"Tap Pattern", "Feedback Path", "Wet Return"};
constexpr std::array<std::string_view, tap_count> tap_letters = {"A", "B", "C", "D", "E", "F", "G", "H"};
constexpr float gap = 4.0f;

// An infinite available width still gives the cap. A NaN width passes through std::min and ends as
// no width at all.
std::optional<float> capped(float available, float cap) {
    const float w = std::min(available, cap);
    if (!std::isfinite(w)) return std::nullopt;
    return w;
}

}  // namespace

std::pair<std::size_t, std::size_t> tap_pattern_range(const engine::ModuleKindInfo& info, std::uint32_t page,
                                                      std::uint8_t tap) {
    // An absent key stands for the end of the control list, so page 1 without "lowcut" runs
    // through the last control.
    const auto at = [&](std::string_view key) { return info.find_param(key).value_or(info.controls.size()); };
    switch (page) {
    case 1: return {at("source"), at("lowcut")};
    case 2: return {at("lowcut"), at("a_time")};
    default: {
        // Pages other than 1 and 2 land here. A tap past H is read as H, and the + 1 makes the
        // range include the pan control, which relies on a tap's controls lying together from time
        // to pan.
        const PatternTap& t = pattern_taps[std::min<std::size_t>(tap, tap_count - 1)];
        return {t.time.index, t.pan.index + 1};
    }
    }
}

void draw_tap_pattern_page(kit::Ui& ui, kit::Id detail, const CardControls& card) {
    kit::Context& ctx = ui.context();
    // A stored page past the last is drawn as the last, and the write after the selector stores
    // the corrected number.
    std::uint64_t page = std::min<std::uint64_t>(tap_pattern_page(ctx, detail), page_titles.size() - 1);
    std::array<std::string, 3> page_text;
    std::array<kit::SegmentItem, 3> pages;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        page_text[i] = std::string(kit::studio_text(ctx, page_titles[i]));
        pages[i].label = page_text[i];
    }
    kit::SegmentedControl selector;
    selector.width = capped(kit::available_width(ui), tap_pages_max_width);
    selector.id_salt = detail.with("pages").value();
    selector.size = kit::ControlSize::Medium;
    selector.show(ui, pages, page);
    set_tap_pattern_page(ctx, detail, static_cast<std::uint32_t>(page));
    kit::add_space(ui, gap);

    std::uint8_t tap = selected_tap(ctx, detail);
    if (page == 0) {
        std::uint64_t chosen = std::min<std::uint64_t>(tap, tap_count - 1);
        std::array<kit::SegmentItem, tap_count> taps;
        for (std::size_t i = 0; i < tap_count; ++i) taps[i].label = tap_letters[i];
        kit::SegmentedControl picker;
        picker.width = capped(kit::available_width(ui), tap_picker_max_width);
        picker.id_salt = detail.with("tap-picker").value();
        picker.size = kit::ControlSize::Medium;
        const kit::Response r = picker.show(ui, taps, chosen);
        tap = static_cast<std::uint8_t>(chosen);
        if (r.hovered) {
            // chosen was limited to 0..7 before the picker ran, and the tooltip names the tap as
            // it stands after a click.
            const kit::TemplateArg args[] = {{"tap", tap_letters[tap]}};
            kit::show_tooltip(ui, kit::format_message(kit::studio_text(ctx, "Tap {tap}"), args));
        }
        set_selected_tap(ctx, detail, tap);
        kit::add_space(ui, gap);
    }
    const auto [first, end] = tap_pattern_range(*card.info, static_cast<std::uint32_t>(page), tap);
    draw_card_controls(ui, card, first, end);
}

}  // namespace tv::ui
