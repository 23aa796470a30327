#pragma once

#include <cstdint>

// The premultiplied RGBA word: channel 0 in bits 0..7, alpha in bits 24..31.
//
// Every helper here has internal linkage on purpose: the SSE4.1 and AVX2 files
// include this header for their scalar tails, and each file must keep its own
// copy, so that the linker can never hand a vector-compiled copy to a baseline
// caller.
namespace tv::raster {

static constexpr std::uint32_t channel_of(std::uint32_t word, int k) { return (word >> (8 * k)) & 0xFFu; }

static constexpr std::uint32_t alpha_of(std::uint32_t word) { return word >> 24; }

static constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// x * y / 255 rounded to nearest.
static constexpr std::uint8_t mul_div255(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128u;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Channel by channel, alpha included.
static constexpr std::uint32_t tint_word(std::uint32_t word, std::uint32_t tint) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        out |= std::uint32_t{mul_div255(channel_of(word, k), channel_of(tint, k))} << (8 * k);
    }
    return out;
}

// Premultiplied source-over: src + dst * (255 - src alpha) / 255, saturating per channel.
static constexpr std::uint32_t source_over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t inv = 255u - alpha_of(src);
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t sum = channel_of(src, k) + mul_div255(channel_of(dst, k), inv);
        if (sum > 255u) sum = 255u;
        out |= sum << (8 * k);
    }
    return out;
}

static constexpr std::uint32_t tinted_source_over(std::uint32_t src, std::uint32_t tint, std::uint32_t dst) {
    return source_over(tint_word(src, tint), dst);
}

// Clamp to [0, 1] (NaN gives 0), scale to 255, round half up.
static constexpr std::uint8_t float_to_byte(float x) {
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return static_cast<std::uint8_t>(static_cast<int>(x * 255.0f + 0.5f));
}

static constexpr std::uint32_t lanes_to_word(float c0, float c1, float c2, float c3) {
    return rgba(float_to_byte(c0), float_to_byte(c1), float_to_byte(c2), float_to_byte(c3));
}

// Exchanges bytes 0 and 2 (RGBA <-> BGRA).
static constexpr std::uint32_t swap_red_blue(std::uint32_t word) {
    return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

}  // namespace tv::raster
