#pragma once

// The fonts of one kit context: registrations grouped into families, the text styles of the
// dark and the light visual style, and the toolkit fonts built from them per size.

#include "kit/fonts/font_types.hpp"

#include <cstdint>
#include <tuple>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct ImFont;

namespace tv::kit {

class Context;

class FontManager {
public:
    explicit FontManager(Context& context);
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // The toolkit's add-font operation: the font joins the families from the next frame on.
    void add_font(std::string name, FontData data, const std::vector<FontFamilyRef>& families);
    FontDefinitions definitions() const;
    std::vector<std::string> family(std::string_view name) const;

    // Text styles of the dark and the light style. A holder may share them; writers copy first.
    std::shared_ptr<TextStyles>& text_styles_slot(bool dark) { return dark ? dark_styles_ : light_styles_; }
    std::shared_ptr<const TextStyles> text_styles(bool dark) const { return dark ? dark_styles_ : light_styles_; }
    void use_dark_style(bool dark) { dark_in_use_ = dark; }
    bool dark_style_in_use() const { return dark_in_use_; }
    std::optional<FontId> style_font(TextStyle style) const;

    void set_pixels_per_point(float ppp);
    float pixels_per_point() const { return pixels_per_point_; }
    // The size in points that text of the id is laid out and drawn at: the whole pixels its
    // font is baked at. Drawn any smaller or larger, the baked glyphs would be resampled and
    // a one-pixel stem ("l", "i") could fall between pixel centres and vanish.
    float drawn_size(const FontId& id) const;

    // The toolkit font for the id, built on first use. Inside a frame a font not built yet
    // stands in with another of the same family (scaled), and the atlas is rebuilt before
    // the next frame. Valid until the next rebuild.
    ImFont* font(const FontId& id);
    // Characters of a laid-out text that `font` lacks but a registered font has are added
    // to the glyph ranges (rebuilt before the next frame, or at once outside one).
    void note_characters(ImFont* font, std::string_view text);
    // Rebuilds the atlas when something changed; call outside a frame. True when rebuilt.
    bool prepare_frame();
    // Until the kit registers or asks for a font, the atlas is left to whoever set it up.
    bool needs_rebuild() const { return dirty_ && in_use_; }
    std::uint64_t atlas_generation() const { return generation_; }
    // Whether a font registered under this name holds a glyph for the character.
    bool font_has_glyph(std::string_view font_name, char32_t c);

private:
    struct Key {
        std::string family;
        // Whole pixels: the FreeType builder bakes at whole pixel heights only.
        int px = 0;
        bool operator<(const Key& o) const { return std::tie(family, px) < std::tie(o.family, o.px); }
    };
    struct Faces;

    void rebuild();
    std::span<const unsigned char> resolved_bytes(const FontData& data) const;
    bool usable(std::span<const unsigned char> bytes);

    Context& context_;
    FontDefinitions defs_;
    std::shared_ptr<TextStyles> dark_styles_;
    std::shared_ptr<TextStyles> light_styles_;
    bool dark_in_use_ = true;
    float pixels_per_point_ = 1.0f;

    std::set<Key> wanted_;
    std::map<Key, ImFont*> built_;
    std::unordered_set<char32_t> checked_;
    std::set<char32_t> extra_;
    bool dirty_ = true;
    bool in_use_ = false;
    std::uint64_t generation_ = 0;
    std::vector<unsigned short> ranges_;
    std::unique_ptr<Faces> faces_;
};

}  // namespace tv::kit
