/*
 * Measures single lines of text and makes them fit a width. Everything rests on layout_text, which
 * registers the characters with the font manager before measuring. elide_text searches for the
 * longest prefix that fits with an ellipsis; fit_text first tries smaller sizes and falls back on
 * elide_text at the smallest. Both accept half a point of overflow, so rounding does not cut text
 * that visibly fits.
 */
#include "kit/text/text_layout.hpp"

#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tv::kit {

namespace {

// Byte offsets where characters start, plus the end.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a cut at one of these
        // offsets never splits a character. "aé" is three bytes and gives 0, 1, 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

Vec2 measure(FontManager& fonts, ImFont* font, std::string_view text, const FontId& id) {
    if (font == nullptr || text.empty()) return {0.0f, text.empty() || font == nullptr ? 0.0f : id.size};
    // Measured at the size in physical pixels and divided back, so the width matches the glyphs as
    // drawn. At 2 pixels per point, 25 pixels become 12.5 points.
    const float ppp = fonts.pixels_per_point();
    const ImVec2 px =
        font->CalcTextSizeA(fonts.drawn_size(id) * ppp, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {px.x / ppp, px.y / ppp};
}

}  // namespace

Galley layout_text(FontManager& fonts, std::string_view text, const FontId& font) {
    fonts.note_characters(fonts.font(font), text);
    ImFont* f = fonts.font(font);  // with them, outside a frame
    const Vec2 size = measure(fonts, f, text, font);
    // The galley owns a copy of the text, so it may outlive the caller's view.
    return Galley{std::string(text), font, {0.0f, 0.0f}, {size.x, size.y}};
}

float text_width(FontManager& fonts, std::string_view text, const FontId& font) {
    return layout_text(fonts, text, font).width();
}

ElidedText elide_text(FontManager& fonts, std::string_view text, const FontId& font, float max_width) {
    Galley whole = layout_text(fonts, text, font);
    if (whole.width() <= max_width + 0.5f) return {std::move(whole), false};
    Galley dots = layout_text(fonts, ellipsis, font);
    // No prefix can help when the ellipsis alone is too wide, so it is returned although it
    // overflows.
    if (dots.width() > max_width) return {std::move(dots), true};

    const std::vector<std::size_t> starts = character_starts(text);
    const std::size_t count = starts.size() - 1;
    // Throughout the search the prefix of lo characters is known to fit and best holds its galley;
    // prefixes longer than hi are ruled out. At lo = 0 that is the bare ellipsis.
    std::size_t lo = 0;
    std::size_t hi = count;
    Galley best = std::move(dots);
    std::string candidate;
    while (lo < hi) {
        // With lo = 3 and hi = 4 this gives 4. The lower middle would give 3 again, and lo = mid
        // would never advance.
        const std::size_t mid = lo + hi - (lo + hi) / 2;  // the upper middle
        candidate.assign(text.substr(0, starts[mid]));
        candidate.append(ellipsis);
        Galley g = layout_text(fonts, candidate, font);
        if (g.width() <= max_width + 0.5f) {
            best = std::move(g);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return {std::move(best), true};
}

FittedText fit_text(FontManager& fonts, std::string_view text, const FontId& font, float max_width, float min_size) {
    const float whole = text_width(fonts, text, font);
    if (whole <= max_width + 0.5f || text.empty()) return {std::string(text), font, false};
    // A min_size above the font's own size must not enlarge the text.
    const float floor_size = std::min(min_size, font.size);
    // Widths grow about in proportion to the size (hinting moves them a little): start a
    // point above the proportional guess and step down to the first size that fits.
    const float guess = std::floor(font.size * std::max(max_width, 0.0f) / whole * 4.0f) / 4.0f;
    // For size 14 and a width of 130 going into 100, the guess is 10.75, so the loop starts at
    // 11.75 and goes down by quarters. The cap keeps it below the original size, which is already
    // known not to fit.
    for (float size = std::min(guess + 1.0f, font.size - 0.25f); size >= floor_size; size -= 0.25f) {
        FontId smaller{size, font.family};
        if (text_width(fonts, text, smaller) <= max_width + 0.5f) return {std::string(text), std::move(smaller), false};
    }
    FontId smallest{floor_size, font.family};
    // The smallest size may lie off the quarter steps and so be untested; elide_text tries the
    // whole text first and then reports it as not shortened.
    ElidedText cut = elide_text(fonts, text, smallest, max_width);
    return {std::move(cut.galley.text), std::move(smallest), cut.shortened};
}

float title_text_width(Context& context, std::span<const std::string_view> texts) {
    // Besides being the right answer, this keeps size() - 1 below from wrapping round.
    if (texts.empty()) return 0.0f;
    FontManager& fonts = context.fonts();
    const FontId font = fonts.style_font(TextStyle::Button).value_or(FontId{14.0f, std::string(family_proportional)});
    float width = 0.0f;
    // Widths of 30, 40 and 50 add up to 120 + 3 * 14 + 2 = 164.
    for (std::string_view t : texts) width += text_width(fonts, t, font) + 14.0f;
    return width + static_cast<float>(texts.size() - 1);
}

}  // namespace tv::kit
