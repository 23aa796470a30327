#pragma once

// Colour arithmetic of the rack's hardware-styled widgets, on the kit's premultiplied
// colours.

#include "kit/paint/color.hpp"

namespace tv::studio {

using kit::Color;

// All four channels times `k` in linear light (alpha included); the result is clamped.
Color linear_multiply(Color c, float k);
// All four stored (gamma-encoded) channels times `k`, plus 0.5, clamped, truncated.
Color gamma_multiply(Color c, float k);
// Per stored channel a × (1 − t) + b × t, rounded and clamped; alpha included.
Color gamma_blend(Color a, Color b, float t);
// Premultiplied white of strength `k` (0..1) in linear light.
Color white_strength(float k);
// Premultiplied white at stored alpha `a`: all four channels `a`.
constexpr Color white_alpha(std::uint8_t a) { return {a, a, a, a}; }
// Premultiplied black at stored alpha `a`.
constexpr Color black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
// The per-channel blend read as an unmultiplied colour (t clamped to 0..1): transparent
// at alpha 0, unchanged at 255, otherwise premultiplied in linear light.
Color studio_lerp_color(Color a, Color b, float t);

}  // namespace tv::studio
