#pragma once

// The kit's atlas builder: every font config is baked by FreeType at its em size in pixels
// (`ImFontConfig::SizePixels` is the em, fractions included), hinted to the pixel grid in
// both directions so stems of small text keep a full-ink core.
//
// A merged source keeps the first source's baseline, which sits so that the first source's
// ascender-to-descender band is centred on the em box: a line is one em tall.

struct ImFontBuilderIO;

namespace tv::kit {

const ImFontBuilderIO* em_font_builder();

}  // namespace tv::kit
