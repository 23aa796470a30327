/*
 * Builds the default font set and text styles and turns axis names into the four-byte tags that
 * font variations carry. Tags pass through `axis_tag` before they reach a coordinate list, so a
 * malformed one is dropped there.
 */
#include "kit/fonts/font_types.hpp"

#include "kit/fonts/embedded_fonts.hpp"

namespace tv::kit {

// Pads short tags with spaces: "ab" becomes "ab" plus two spaces. Spaces may only trail, so "a b"
// is refused, as are characters outside printable ASCII.
std::optional<std::array<char, 4>> axis_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > 4 || tag.front() == ' ') return std::nullopt;
    std::array<char, 4> out{' ', ' ', ' ', ' '};
    bool seen_space = false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const char c = tag[i];
        if (c < 32 || c > 126) return std::nullopt;
        if (c == ' ') {
            seen_space = true;
        } else if (seen_space) {
            return std::nullopt;
        }
        out[i] = c;
    }
    return out;
}

// On a bad tag the list stays unchanged. A repeated tag is appended again, not merged.
bool push_variation_axes(std::vector<VariationCoord>& coords, std::string_view tag, float value) {
    const auto checked = axis_tag(tag);
    if (!checked) return false;
    coords.push_back(VariationCoord{*checked, value});
    return true;
}

// Skips invalid axes, so the result can be shorter than the input.
std::vector<VariationCoord> font_variations(std::span<const std::pair<std::string_view, float>> axes) {
    std::vector<VariationCoord> coords;
    coords.reserve(axes.size());
    for (const auto& [tag, value] : axes) push_variation_axes(coords, tag, value);
    return coords;
}

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions defs;
    defs.font_data.emplace("DejaVuSans", FontData{embedded_dejavu_sans(), 0, {}, {}});
    defs.font_data.emplace("DejaVuSansMono", FontData{embedded_dejavu_sans_mono(), 0, {}, {}});
    defs.families.emplace(std::string(family_proportional), std::vector<std::string>{"DejaVuSans"});
    // Order is priority: the proportional font only fills in characters the monospace one lacks.
    // The names must match the `font_data` keys above.
    defs.families.emplace(std::string(family_monospace), std::vector<std::string>{"DejaVuSansMono", "DejaVuSans"});
    return defs;
}

// Sizes are in points, before scaling: 12.5 at two pixels per point is baked at 25 pixels.
TextStyles TextStyles::defaults() {
    TextStyles styles;
    const std::string prop(family_proportional);
    styles.set(TextStyle::Small, FontId{9.0f, prop});
    styles.set(TextStyle::Body, FontId{12.5f, prop});
    styles.set(TextStyle::Monospace, FontId{12.0f, std::string(family_monospace)});
    styles.set(TextStyle::Button, FontId{12.5f, prop});
    styles.set(TextStyle::Heading, FontId{18.0f, prop});
    return styles;
}

}  // namespace tv::kit
