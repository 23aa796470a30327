#pragma once

// Font registrations, families and text styles as the kit hands them to the toolkit.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::kit {

// Family names: the toolkit's two built-in families, and any other name.
inline constexpr std::string_view family_proportional = "Proportional";
inline constexpr std::string_view family_monospace = "Monospace";

struct VariationCoord {
    std::array<char, 4> tag{};
    float value = 0.0f;
    bool operator==(const VariationCoord&) const = default;
};

// Printable ASCII, filled to four with trailing spaces, no leading space, no character
// after a space; anything else is refused.
std::optional<std::array<char, 4>> axis_tag(std::string_view tag);
// Appends one coordinate; false (and nothing added) for a bad tag.
bool push_variation_axes(std::vector<VariationCoord>& coords, std::string_view tag, float value);
// The coordinates of the pairs; pairs with bad tags are left out.
std::vector<VariationCoord> font_variations(std::span<const std::pair<std::string_view, float>> axes);

// The toolkit's size and offset tweaks, as fractions of the font size.
struct FontTweak {
    float scale = 1.0f;
    float y_offset_factor = 0.0f;
    bool operator==(const FontTweak&) const = default;
};

struct FontData {
    std::span<const unsigned char> bytes;  // borrowed for the process lifetime
    int face_index = 0;
    FontTweak tweak;
    std::vector<VariationCoord> variations;
    // Bytes found on disk later (the CJK font): `fetch` gives them, waiting for the search
    // unless `ready` says it has ended. Such a font is taken into the atlas only once a
    // character that no other registered font has is asked for.
    std::span<const unsigned char> (*fetch)() = nullptr;
    bool (*ready)() = nullptr;
};

enum class FontPriority : std::uint8_t { Highest, Lowest };

struct FontFamilyRef {
    std::string family;
    FontPriority priority = FontPriority::Lowest;
};

// Named font data and families (font names, first font first).
struct FontDefinitions {
    std::map<std::string, FontData, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;

    // The toolkit's own defaults: DejaVu Sans and DejaVu Sans Mono, built in.
    static FontDefinitions defaults();
};

struct FontId {
    float size = 14.0f;  // points
    std::string family{family_proportional};
    bool operator==(const FontId&) const = default;
};

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };
inline constexpr int text_style_count = 5;

// The font of each text style in one visual style; a style may lack one.
struct TextStyles {
    std::array<std::optional<FontId>, text_style_count> fonts;

    std::optional<FontId> get(TextStyle style) const { return fonts[static_cast<std::size_t>(style)]; }
    void set(TextStyle style, FontId font) { fonts[static_cast<std::size_t>(style)] = std::move(font); }
    static TextStyles defaults();
};

}  // namespace tv::kit
