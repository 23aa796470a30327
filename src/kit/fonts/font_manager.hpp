#pragma once

// The fonts of one kit context: registrations grouped into families, the text styles of the
// dark and the light visual style, and the toolkit fonts built from them per size.

#include "kit/fonts/font_types.hpp"
#include "kit/input.hpp"

#include <cmath>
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
struct ImFontAtlas;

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
    // The size in points that text of the id is laid out and drawn at. Every font is baked
    // at its own size x pixels-per-point, so this is the size asked for.
    float drawn_size(const FontId& id) const;
    // The nearest point on the pixel grid, where text starts so hinted stems stay whole.
    Vec2 snap_to_pixel(Vec2 p) const {
        return {std::round(p.x * pixels_per_point_) / pixels_per_point_, std::round(p.y * pixels_per_point_) / pixels_per_point_};
    }

    // The toolkit font for the id, built on first use. Inside a frame a font not built yet
    // stands in with another of the same family (scaled), and the atlas is rebuilt before
    // the next frame. Valid until the next rebuild.
    ImFont* font(const FontId& id);
    // Characters of a laid-out text that `font` lacks but a registered font has are added
    // to the glyph ranges: baked before the pass that is shown or the next frame, or, outside
    // a frame, at the next `font` call (which the caller makes for a font it can use).
    void note_characters(ImFont* font, std::string_view text);
    // Rebuilds the atlas when something changed; call outside a frame. True when rebuilt.
    bool prepare_frame();
    // Until the kit registers or asks for a font, the atlas is left to whoever set it up.
    bool needs_rebuild() const { return dirty_ && in_use_; }
    std::uint64_t atlas_generation() const { return generation_; }
    // Whether a font registered under this name holds a glyph for the character.
    bool font_has_glyph(std::string_view font_name, char32_t c);

private:
    void take_back_font_data(ImFontAtlas* atlas);
    struct Key {
        std::string family;
        // The em in real pixels (size x pixels-per-point), in 64ths as FreeType takes it.
        int px64 = 0;
        float px() const { return static_cast<float>(px64) / 64.0f; }
        bool operator<(const Key& o) const { return std::tie(family, px64) < std::tie(o.family, o.px64); }
    };
    struct Faces;

    void rebuild();
    Key key_for(const FontId& id) const;
    // A font found later gives no bytes until its search ended, unless `wait`.
    std::span<const unsigned char> resolved_bytes(const FontData& data, bool wait) const;
    // Adds this context's sizes and characters to what the process has asked for.
    void share_asked() const;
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
    bool deferred_wanted_ = false;
    bool dirty_ = true;
    bool in_use_ = false;
    std::uint64_t generation_ = 0;
    // Font bytes of ours the atlas holds as if its own (see rebuild).
    std::vector<const unsigned char*> lent_;
    std::vector<unsigned short> ranges_;
    std::unique_ptr<Faces> faces_;
};

}  // namespace tv::kit
