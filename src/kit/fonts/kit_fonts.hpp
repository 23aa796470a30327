#pragma once

// The kit's fonts: the interface font at three weights in front of the toolkit's default
// fonts, the CJK font behind all of them, and the Button and Heading text styles.

#include "kit/fonts/font_types.hpp"

namespace tv::kit {

class Context;

inline constexpr const char* family_button = "zelko-button";
inline constexpr const char* family_emphasis = "zelko-emphasis";

// Registers every kit font and re-points the text styles; once per context, before the
// first frame.
void kit_font_definitions(Context& context);
// The interface font at "wght" = weight, "opsz" = 14.
FontData inter_font_with_axes(float weight);
// Button takes "zelko-button", Heading "zelko-emphasis"; sizes stay.
void register_kit_text_styles(TextStyles& styles);
// register_kit_text_styles on the dark and the light style, copying a shared one first.
void install_fonts_write(Context& context);
// Registers "zelko-cjk" when a CJK font was found; nothing otherwise.
void add_cjk_fallback(Context& context);

}  // namespace tv::kit
