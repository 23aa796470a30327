#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/wet_stage.hpp"

namespace tv::fx {

enum class DattorroLayoutError {
    CapacityOverflow,  // a length or the storage sum does not fit the address space
};

// Every history length of the plate reverb at one sample rate, in samples.
struct DattorroLayout {
    std::array<std::uint64_t, 4> input_diffusers{};
    std::array<std::uint64_t, 4> tank_allpass_base{};
    std::array<std::uint64_t, 4> tank_allpass_history{};  // base + excursion + 1
    std::array<std::uint64_t, 4> tank_delays{};
    std::array<std::uint64_t, 2> output_allpasses{};  // first and second stage, both sides
    std::array<float, 4> lfo_increments{};            // radians per sample
    std::uint64_t predelay_history = 0;
    std::uint64_t excursion = 0;
    std::size_t storage_bytes = 0;
    std::size_t storage_allocations = 0;
    float sample_rate = 48000.0f;

    // The rate is clamped to 8000..384000 Hz (48000 when not finite).
    static Result<DattorroLayout, DattorroLayoutError> create(float sample_rate);
};

// Mono-in, stereo-out plate: pre-delay, four input diffusers, a modulated
// four-line tank under a 4x4 feedback matrix, output allpasses and a wet stage.
class DattorroReverb {
public:
    // Builds the layout for the rate; stops the program if it cannot exist.
    explicit DattorroReverb(float sample_rate);
    static DattorroReverb from_layout(const DattorroLayout& layout);

    // Total bytes of the histories at this rate.
    static std::uint64_t storage_size(float sample_rate);

    // Non-finite values are ignored by every setter.
    void set_decay(float decay);
    void set_damping(float damping);  // re-derives the damping coefficient even when ignored
    void set_mix(float mix);
    void set_predelay_ms(float ms);
    // Snaps before the first frame (and after reset), glides over 18 ms afterwards.
    void set_diffusion(float input, float tank);

    WetStage& wet_stage() { return wet_; }
    const WetStage& wet_stage() const { return wet_; }

    void reset();

    // Non-finite input samples are taken as silence so they cannot latch the tank.
    std::array<float, 2> process_frame(float in_left, float in_right);

    const DattorroLayout& layout() const { return layout_; }
    bool started() const { return started_; }
    float decay() const { return decay_; }
    float damping() const { return damping_; }
    float damping_coefficient() const { return damping_coeff_; }
    float mix() const { return mix_; }
    float predelay_ms() const { return predelay_ms_; }
    float input_diffusion() const { return input_diffusion_; }
    float input_diffusion_target() const { return input_diffusion_target_; }
    float tank_diffusion() const { return tank_diffusion_; }
    float tank_diffusion_target() const { return tank_diffusion_target_; }
    float diffusion_smoothing() const { return diffusion_coeff_; }
    // True when every history and filter state holds exact zeros.
    bool silent() const;

private:
    struct Allpass {
        DelayHistory history;
        float coefficient = 0.0f;
        // Reads the oldest sample.
        float step_full_length(float x) {
            const float v = history.samples()[history.position()];
            const float y = v - coefficient * x;
            history.write(x + coefficient * y);
            return y;
        }
        float step_at_delay(float x, std::uint64_t delay) {
            const std::size_t length = history.length();
            // One wrap suffices for delay <= length, so no division on every sample.
            std::size_t at = history.position() + length - static_cast<std::size_t>(delay);
            at = at < length ? at : (at < 2 * length ? at - length : at % length);
            const float v = history.samples()[at];
            const float y = v - coefficient * x;
            history.write(x + coefficient * y);
            return y;
        }
    };

    explicit DattorroReverb(const DattorroLayout& layout);
    void restore_lfo_phases();

    DattorroLayout layout_;
    std::array<Allpass, 4> tank_allpasses_;
    std::array<DelayHistory, 4> tank_delays_;
    std::array<Allpass, 4> input_diffusers_;
    std::array<Allpass, 4> output_allpasses_;  // left 1st, left 2nd, right 1st, right 2nd
    DelayHistory predelay_;
    std::array<float, 4> lp_{};
    std::array<float, 4> dc_{};
    std::array<float, 4> lfo_phase_{};
    std::array<std::uint64_t, 4> swing_{};      // the last allpass delay swing of each LFO
    std::array<std::uint32_t, 4> swing_hold_{};  // samples it surely stays the same
    WetStage wet_;
    float damping_coeff_ = 0.0f;
    float dc_coeff_ = 0.0f;
    float input_diffusion_ = 1.0f;
    float input_diffusion_target_ = 1.0f;
    float tank_diffusion_ = 1.0f;
    float tank_diffusion_target_ = 1.0f;
    float diffusion_coeff_ = 1.0f;
    float decay_ = 0.8f;
    float damping_ = 0.4f;
    float mix_ = 0.3f;
    float predelay_ms_ = 20.0f;
    float sample_rate_ = 48000.0f;
    bool started_ = false;
};

}  // namespace tv::fx
