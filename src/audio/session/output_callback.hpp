#pragma once

// The output stream's data callback: checks the playback clock, renders the
// device buffer in chunks that fit the preallocated planar buffers and writes
// them in the device's sample format. Runs on the stream's callback thread:
// no allocation, no lock (one try-lock inside the clock check until its
// verdict), no waiting.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "audio/session/playback_clock.hpp"

namespace tv::audio {

// Owned by the stream callback while the stream runs. `Renderer` is the live
// AudioRenderer in the program; tests put scripted renderers in its place.
template <typename Renderer>
struct OutputCallbackState {
    std::unique_ptr<Renderer> renderer;
    std::optional<PlaybackClock> clock;
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t channels = 0;   // at least 1 once the stream starts
    std::uint64_t max_block = 0;  // frames one render call may produce
};

// The value a device of this format plays for silence.
template <typename Sample>
constexpr Sample silence_sample() {
    if constexpr (std::is_floating_point_v<Sample> || std::is_signed_v<Sample>) {
        return Sample(0);
    } else {
        return Sample(Sample(1) << (std::numeric_limits<Sample>::digits - 1));
    }
}

// One float sample in the device's format: not finite becomes 0, then clamped
// to [-1, 1]; integers scale in single precision and truncate toward zero,
// saturating at the type's limits (a plain cast of an out-of-range float is
// undefined); unsigned formats are the signed value with its sign bit flipped.
template <typename Sample>
constexpr Sample convert_sample(float value) {
    if (!std::isfinite(value)) value = 0.0f;
    value = std::clamp(value, -1.0f, 1.0f);
    if constexpr (std::is_floating_point_v<Sample>) {
        return static_cast<Sample>(value);
    } else {
        using Signed = std::make_signed_t<Sample>;
        constexpr int bits = std::numeric_limits<Signed>::digits;  // without the sign
        constexpr float scale = static_cast<float>(std::uint64_t(1) << bits);
        const float scaled = value * scale;
        Signed s;
        if (scaled >= scale) {
            s = std::numeric_limits<Signed>::max();
        } else if (scaled <= -scale) {
            s = std::numeric_limits<Signed>::min();
        } else {
            s = static_cast<Signed>(scaled);
        }
        if constexpr (std::is_signed_v<Sample>) {
            return s;
        } else {
            return static_cast<Sample>(static_cast<Sample>(s) ^ silence_sample<Sample>());
        }
    }
}

// Fills the whole interleaved device buffer (its length counts samples).
template <typename Sample, typename Renderer>
void fill_output_buffer(std::span<Sample> buffer, OutputCallbackState<Renderer>& state, std::uint32_t sample_rate) {
    const std::size_t ch = state.channels == 0 ? 1 : static_cast<std::size_t>(state.channels);
    if (state.clock) {
        // Moving in and out keeps the slot's reference count untouched.
        state.clock = check_playback_clock(std::move(*state.clock), buffer.size() / ch, sample_rate);
    }
    const std::size_t block = static_cast<std::size_t>(
        std::min<std::uint64_t>({state.max_block, state.left.size(), state.right.size()}));
    constexpr Sample silence = silence_sample<Sample>();
    if (block == 0) {
        std::fill(buffer.begin(), buffer.end(), silence);
        return;
    }
    const std::size_t chunk_len = block * ch;
    float* left = state.left.data();
    float* right = state.right.data();
    for (std::size_t offset = 0; offset < buffer.size(); offset += chunk_len) {
        const std::size_t len = std::min(chunk_len, buffer.size() - offset);
        const std::size_t frames = len / ch;
        if (frames >= 1) render_output_block(*state.renderer, std::span(left, frames), std::span(right, frames));
        Sample* out = buffer.data() + offset;
        if (ch == 1) {
            for (std::size_t j = 0; j < frames; ++j) out[j] = convert_sample<Sample>((left[j] + right[j]) * 0.5f);
        } else {
            for (std::size_t j = 0; j < frames; ++j) {
                Sample* frame = out + j * ch;
                frame[0] = convert_sample<Sample>(left[j]);
                frame[1] = convert_sample<Sample>(right[j]);
                for (std::size_t c = 2; c < ch; ++c) frame[c] = silence;
            }
        }
        std::fill(out + frames * ch, out + len, silence);  // a trailing partial frame
    }
}

}  // namespace tv::audio
