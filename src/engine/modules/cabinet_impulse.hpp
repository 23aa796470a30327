#pragma once

#include "common/result.hpp"
#include "engine/chain/rack_module.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::engine {

// Longest cabinet response the engine convolves, in samples.
inline constexpr std::size_t max_impulse_samples = 8192;
// Highest file rate the loader resamples from. Resampling work grows with the
// ratio of the rates, so a header claiming an absurd rate is refused instead of
// keeping the loader busy for minutes.
inline constexpr std::uint32_t max_impulse_source_rate = 768000;
// Number of built-in cabinet responses (models 0..6).
inline constexpr std::size_t builtin_cabinet_count = 7;

inline constexpr std::string_view custom_impulse_name = "Custom IR";
inline constexpr std::string_view empty_impulse_message = "Cabinet IR WAV file contains no audio samples.";
// A response of silence (or of samples that were not numbers, which decode as silence) would
// mute the cabinet; it is refused like an empty one. The kit's catalog carries the status line
// "IR load failed: " + this text as "status.ir_load_silent" for the other languages.
inline constexpr std::string_view silent_impulse_message =
    "Cabinet IR WAV file contains only silence or invalid samples.";

// A custom cabinet response ready for the engine: mono, at the requested rate,
// 1..8192 samples, normalised.
struct LoadedImpulse {
    std::string name;
    SharedImpulse samples;
};

// Reads a WAV file and prepares it for a chain at target_rate. The error is the
// text shown to the player. Reads the whole file and allocates: never call it
// on the audio thread.
Result<LoadedImpulse, std::string> load_cabinet_ir(const std::string& path, std::uint32_t target_rate);

// The name shown for a loaded file: its file name without the last extension,
// or "Custom IR" when there is no usable file name.
std::string cabinet_ir_name(std::string_view path);

// Windowed-sinc (Blackman) resampling of a response; the result holds
// round(ratio x input length) samples, clamped to 1..8192.
std::vector<float> resample_cabinet_ir(std::span<const float> input, double source_rate, double target_rate);

// One of the seven built-in responses (model 0..6, clamped) at a sample rate
// raised to at least 8000 Hz.
std::vector<float> synthesize_cabinet_ir(std::size_t model, std::uint32_t sample_rate);

}  // namespace tv::engine
