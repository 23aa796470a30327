/*
 * Builds the kit's font set and hands it to the context's font manager. One interface font is
 * registered at weights 400, 500 and 600, each at the head of its own family. The toolkit's
 * proportional fonts then go in behind the two custom families, the text styles are pointed at
 * those families, and the CJK font is added last. Only the CJK entry is lazy: it carries callbacks
 * in place of bytes.
 */
#include "kit/fonts/kit_fonts.hpp"

#include "kit/context.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"

#include <string>
#include <utility>

namespace tv::kit {

FontData inter_font_with_axes(float weight) {
    // The weights differ only in these coordinates; the bytes come from the same call each time.
    const std::pair<std::string_view, float> axes[] = {{"wght", weight}, {"opsz", 14.0f}};
    return FontData{ui_font_bytes(), 0, {}, font_variations(axes)};
}

void register_kit_text_styles(TextStyles& styles) {
    for (const auto& [style, family] : {std::pair{TextStyle::Button, family_button}, std::pair{TextStyle::Heading, family_emphasis}}) {
        // get returns a copy, so the changed font has to be set back. A style without a font is
        // left without one.
        if (auto font = styles.get(style)) {
            font->family = family;
            styles.set(style, std::move(*font));
        }
    }
}

void install_fonts_write(Context& context) {
    ImGuiScope scope(context);  // the style-and-fonts hold, once for both styles
    FontManager& fonts = context.fonts();
    for (bool dark : {true, false}) {
        auto& slot = fonts.text_styles_slot(dark);
        // slot is a reference, so the copy replaces the manager's own pointer and other holders
        // keep the old styles. If dark and light share one object, the count is 2 on the dark
        // pass, which copies; the light pass then sees 1 and edits in place.
        if (slot.use_count() > 1) slot = std::make_shared<TextStyles>(*slot);
        register_kit_text_styles(*slot);
    }
}

void add_cjk_fallback(Context& context) {
    // Registered at once, read on first need: a frame without CJK text never waits for
    // the search. No file: the kit draws on without CJK glyphs; the toolkit never sees
    // empty data.
    start_cjk_font_search();
    // The order of the test matters: asking for the bytes waits for the search, so they are asked
    // for only once it has ended. While it still runs, the font is registered without knowing
    // whether a file exists.
    if (cjk_font_searched() && cjk_font_bytes().empty()) return;
    FontData data{{}, 0, {}, {}};
    data.fetch = &cjk_font_bytes;
    data.ready = &cjk_font_searched;
    context.fonts().add_font("zelko-cjk", std::move(data),
                             {{std::string(family_proportional), FontPriority::Lowest},
                              {std::string(family_monospace), FontPriority::Lowest},
                              {family_button, FontPriority::Lowest},
                              {family_emphasis, FontPriority::Lowest}});
}

void kit_font_definitions(Context& context) {
    FontManager& fonts = context.fonts();
    fonts.add_font("zelko-inter-regular", inter_font_with_axes(400.0f),
                   {{std::string(family_proportional), FontPriority::Highest}});
    fonts.add_font("zelko-inter-emphasis", inter_font_with_axes(600.0f), {{family_emphasis, FontPriority::Highest}});
    fonts.add_font("zelko-inter-button", inter_font_with_axes(500.0f), {{family_button, FontPriority::Highest}});
    const FontDefinitions defaults = FontDefinitions::defaults();
    // The two custom families start with the interface font alone, so they need the toolkit's
    // fonts added for characters it lacks. A name without data is skipped.
    if (const auto prop = defaults.families.find(family_proportional); prop != defaults.families.end()) {
        for (const std::string& name : prop->second) {
            const auto data = defaults.font_data.find(name);
            if (data == defaults.font_data.end()) continue;
            fonts.add_font("zelko-ui-fallback-" + name, data->second,
                           {{family_button, FontPriority::Lowest}, {family_emphasis, FontPriority::Lowest}});
        }
    }
    install_fonts_write(context);
    add_cjk_fallback(context);
}

}  // namespace tv::kit
