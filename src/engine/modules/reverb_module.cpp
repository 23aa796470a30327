/*
 * Renders the reverb in runs of at most 256 frames. For each run the tank's output is rendered
 * first, then the tank's input is built from the mono sum, with an octave-up copy of the tank's
 * earlier output added for Shimmer, and fed in; last comes the wet and dry mix with the side gain
 * applied. set_controls sets up the tank directly, but the mix only as a target that the audio
 * code glides to. last_mid_ and the shifter carry the shimmer loop from run to run.
 */
#include "engine/modules/reverb_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>

namespace tv::engine {
namespace {

// The tank's decay is base + size * size_scale: Hall at size 0.5 gives 0.58 + 0.5 * 0.38 = 0.77.
struct DecayConstants {
    float base;
    float size_scale;
};

// Room, Plate, Hall, then Shimmer and anything beyond.
constexpr std::array<DecayConstants, 4> kDecay{{{0.35f, 0.42f}, {0.48f, 0.44f}, {0.58f, 0.38f}, {0.68f, 0.29f}}};

// The finite test comes first because std::clamp would hand NaN back unchanged. Infinity also
// takes the fallback, not the nearer bound.
float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

}  // namespace

// The other members are built from the raised sample_rate_, so it must stay declared before them.
ReverbModule::ReverbModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      tank_(std::make_unique<fx::DattorroReverb>(sample_rate_)),
      shifter_(sample_rate_),
      silent_shifter_(sample_rate_),
      wet_{0.16f, 0.16f, fx::one_pole_coefficient_float(0.015f * sample_rate_)} {
    // The module mixes dry and wet itself; the tank delivers wet only.
    tank_->set_mix(1.0f);
    tank_->wet_stage().set(0.0, 0.0, 1.0);
    shifter_.set_semitones(12.0f);
    // Copied after the shift is set, so that restoring the twin in reset keeps the octave.
    silent_shifter_ = shifter_;
}

// Control 0 gives 0.2, so a little side signal remains, and control 1 gives 1.3 + 0.2 = 1.5. A
// control that is not finite counts as 1.
float ReverbModule::side_gain(float width_control) {
    const float width = clamp_or(width_control, 0.0f, 1.0f, 1.0f);
    return std::clamp(1.3f * width + 0.2f, 0.0f, 2.0f);
}

void ReverbModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    freeze_ = c.freeze.read(values) >= 0.5f;
    const float space = std::round(c.space.read(values));
    // Only a value that rounds to 3 turns the octave voice on; others outside the four spaces
    // share its decay row but not the voice.
    shimmer_ = space == 3.0f;
    // Anything but Room, Plate or Hall (negative and NaN too) takes the last row's decay.
    const std::size_t row = space == 0.0f ? 0 : space == 1.0f ? 1 : space == 2.0f ? 2 : 3;

    const float size = clamp_or(c.size.read(values), 0.0f, 1.0f, 0.44f);
    const float damping = clamp_or(c.damping.read(values), 0.0f, 1.0f, 0.48f);
    if (freeze_) {
        // The tank only sustains: no loss, no damping.
        tank_->set_decay(1.0f);
        tank_->set_damping(0.0f);
    } else {
        // With the rows above the sum runs from 0.35 (Room, size 0) to 0.97 (Shimmer, size 1), so
        // it stays below the 1.0 used for freeze.
        tank_->set_decay(std::clamp(size * kDecay[row].size_scale + kDecay[row].base, 0.2f, 0.985f));
        tank_->set_damping(damping);
    }
    tank_->set_predelay_ms(std::min(clamp_or(c.predelay.read(values), 0.0f, 120.0f, 18.0f), 200.0f));
    tank_->set_diffusion(c.diffusion.read(values), c.density.read(values));
    auto& wet_stage = tank_->wet_stage();
    wet_stage.filter.set_cutoffs(c.lowcut.read(values), c.highcut.read(values),
                                 wet_stage.running);

    width_ = side_gain(c.width.read(values));
    const float mix = c.mix.read(values);
    // A mix that is not finite leaves the previous target in place.
    if (std::isfinite(mix)) wet_.target = std::clamp(mix, 0.0f, 1.0f);
}

void ReverbModule::process_stereo(std::span<float> left, std::span<float> right) {
    // AVX-512 machines run the AVX2 build; the scalar case leaves the switch for the call below.
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx512:
        case fx::SimdLevel::Avx2: return process_avx2(left, right);
        case fx::SimdLevel::Sse41: return process_sse41(left, right);
        case fx::SimdLevel::Scalar: break;
    }
    process_scalar(left, right);
}

// The body is forced inline into these three wrappers, so each is compiled for its own instruction
// set. The first two may run only on a CPU that has theirs.
void ReverbModule::process_avx2(std::span<float> left, std::span<float> right) { process_body(left, right); }
void ReverbModule::process_sse41(std::span<float> left, std::span<float> right) { process_body(left, right); }
void ReverbModule::process_scalar(std::span<float> left, std::span<float> right) { process_body(left, right); }

void ReverbModule::process_body(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const bool voice = shimmer_ && !freeze_;
    const float mix = tank_->mix();
    // The tank renders each run's output before it takes the run's input, so the
    // shimmer voice can follow the tank's output frame by frame.
    std::array<float, kRun> tl;
    std::array<float, kRun> tr;
    std::array<float, kRun> in;
    std::array<float, kRun> wet;
    for (std::size_t start = 0; start < n;) {
        // A run ends at the block's end, the tank's limit or the scratch size, whichever is first:
        // 600 frames with a tank limit of 256 or more go as 256, 256 and 88. The limit must be at
        // least 1, or the loop would not advance.
        const std::size_t m = std::min({n - start, tank_->chunk_limit(), kRun});
        const std::span<float> xl = left.subspan(start, m);
        const std::span<float> xr = right.subspan(start, m);
        tank_->render_chunk(std::span<float>(tl.data(), m), std::span<float>(tr.data(), m));
        if (voice) {
            for (std::size_t i = 0; i < m; ++i) {
                // The shifter takes the mid of the frame before, so the feedback loop is one frame
                // long at the least and has to go frame by frame.
                const float s = 0.28f * shifter_.process(last_mid_);
                in[i] = std::clamp((xl[i] + xr[i]) * 0.5f + s, -1.5f, 1.5f);
                // The next frame needs this output now, before feed_chunk has run, so it is worked
                // out here.
                const float l = fx::DattorroReverb::blend(tl[i], in[i], mix);
                const float r = fx::DattorroReverb::blend(tr[i], in[i], mix);
                last_mid_ = (l + r) * 0.5f;
            }
        } else if (freeze_) {
            // While frozen the tank gets no new input; the dry signal still passes through the mix
            // below.
            std::fill_n(in.begin(), m, 0.0f);
        } else {
            for (std::size_t i = 0; i < m; ++i) in[i] = std::clamp((xl[i] + xr[i]) * 0.5f + 0.0f, -1.5f, 1.5f);
        }
        const std::span<const float> tank_in(in.data(), m);
        tank_->feed_chunk(tank_in, tank_in, std::span<float>(tl.data(), m), std::span<float>(tr.data(), m));
        // Kept up to date without the voice too, so that turning Shimmer on starts from the tank's
        // latest output.
        if (!voice && m > 0) last_mid_ = (tl[m - 1] + tr[m - 1]) * 0.5f;

        // The wet amount's glide; a settled glide repeats its value.
        OnePoleSmoother step = wet_;
        // The step is tried on a copy, so wet_ does not move when the glide has settled.
        if (std::bit_cast<std::uint32_t>(step.next()) == std::bit_cast<std::uint32_t>(wet_.current)) {
            std::fill_n(wet.begin(), m, wet_.current);
        } else {
            for (std::size_t i = 0; i < m; ++i) wet[i] = wet_.next();
        }
        for (std::size_t i = 0; i < m; ++i) {
            const float mid = (tl[i] + tr[i]) * 0.5f;
            const float side = (tl[i] - tr[i]) * 0.5f * width_;
            // Dry stays at full level up to a wet amount of 0.5 and then falls to 0 at 1: wet 0.16
            // gives 1.68, clamped to 1, and wet 0.75 gives 0.5.
            const float dry = std::clamp(2.0f * (1.0f - wet[i]), 0.0f, 1.0f);
            // xl and xr are views of the caller's buffers, so the dry sample is read in the
            // statement that overwrites it.
            xl[i] = std::clamp((mid + side) * wet[i] + xl[i] * dry, -1.8f, 1.8f);
            xr[i] = std::clamp((mid - side) * wet[i] + xr[i] * dry, -1.8f, 1.8f);
        }
        start += m;
    }
}

void ReverbModule::reset() {
    tank_->reset();
    // Copying the untouched twin clears the ring; equal sizes reuse the storage.
    shifter_ = silent_shifter_;
    // Otherwise the first Shimmer frame after a reset would shift a sample of the old tail.
    last_mid_ = 0.0f;
    wet_.reset();
}

// The rate needs no check here, as the constructor raises it to at least 8000 itself.
std::unique_ptr<RackModule> make_reverb_module(float sample_rate) {
    return std::make_unique<ReverbModule>(sample_rate);
}

}  // namespace tv::engine
