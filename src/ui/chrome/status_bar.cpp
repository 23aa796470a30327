/*
 * Lays out two texts on one row, one against each edge, and shortens them to fit. The left text is
 * fitted first, and the right one then gets whatever width that leaves. The comparison of each
 * shortened text with its source decides whether hovering it shows the full text.
 */
#include "ui/chrome/status_bar.hpp"

#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <string>

namespace tv::ui {

namespace {

constexpr float status_text_size = 11.5f;
constexpr float status_text_gap = 18.0f;

}  // namespace

// Takes both texts from the audio part of the view and forwards them to the overload that draws.
void draw_status_bar(kit::Ui& panel, const app::AppView& view) {
    draw_status_bar(panel, view.audio.summary_text, view.audio.activity_text);
}

void draw_status_bar(kit::Ui& panel, std::string_view engine_text, std::string_view status_text) {
    kit::StatusBarOptions options;
    options.panel_id = status_bar_id;
    options.rounded_corners = true;
    kit::status_bar_frame(panel, options, [&](kit::Ui& inner) {
        const kit::KitTheme theme = kit::current_theme(inner);
        const float width = kit::available_width(inner);
        const kit::Allocation row = kit::allocate(inner, status_bar_id.with("texts"), {width, 29.0f}, kit::Sense::Hover);
        const kit::Painter p = kit::Painter::current();
        // The left text may use at most half of the row without the gap: a row of 418 gives (418 -
        // 18) / 2 = 200. A row narrower than the gap gives 0, not a negative width.
        const float half = std::max((row.rect.width() - status_text_gap) / 2.0f, 0.0f);
        const std::string engine = kit::elide_text(engine_text, status_text_size, half);
        const kit::Vec2 es = kit::measure_text(engine, status_text_size);
        const float cy = row.rect.center().y;
        kit::paint_text(p, {row.rect.min.x, cy - es.y / 2.0f}, engine, status_text_size, theme.text_muted, row.rect);
        // Uses the measured width of the shortened text, not its limit: a left text 60 wide in a
        // row of 418 leaves 418 - 60 - 18 = 340 for the right one.
        const float status_left = row.rect.min.x + es.x + status_text_gap;
        // Localized before it is shortened, so that the fit, the cut test and the tooltip all work
        // on the text the user reads.
        const std::string_view shown =
            kit::localized_status_text(kit::shown_language(kit::read_active_language(inner.context())), status_text);
        const std::string status = kit::elide_text(shown, status_text_size, std::max(row.rect.max.x - status_left, 0.0f));
        const kit::Vec2 ss = kit::measure_text(status, status_text_size);
        kit::paint_text(p, {row.rect.max.x - ss.x, cy - ss.y / 2.0f}, status, status_text_size, theme.text, row.rect);

        // A text cut to fit (a path and the reason it failed) reads whole in its tooltip.
        const kit::Rect engine_rect{row.rect.min, {row.rect.min.x + es.x, row.rect.max.y}};
        const kit::Rect status_rect{{row.rect.max.x - ss.x, row.rect.min.y}, row.rect.max};
        // A difference from the source means the text was cut. The two areas are tested in turn,
        // so at most one tooltip is requested.
        if (engine != engine_text && kit::pointer_over(inner, engine_rect)) kit::show_tooltip(inner, engine_text);
        else if (status != shown && kit::pointer_over(inner, status_rect)) kit::show_tooltip(inner, shown);
    });
}

}  // namespace tv::ui
