#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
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

    // Frames whose output does not depend on their own input: every tank line is at
    // least this long, so a run of them can render its output before taking its input.
    std::size_t chunk_limit() const { return chunk_limit_; }
    // First half of a run: renders the wet-stage outputs (before the dry mix) of the
    // next min(size, chunk_limit()) frames and returns that count. feed_chunk must
    // follow with those frames' inputs before another call or setter.
    std::size_t render_chunk(std::span<float> wet_left, std::span<float> wet_right);
    // Second half: takes the run's inputs into the tank and turns the wet outputs into
    // the frame results (wet x mix + dry x (1 - mix)). The spans hold at least the
    // rendered count.
    void feed_chunk(std::span<const float> in_left, std::span<const float> in_right, std::span<float> left,
                    std::span<float> right);
    // The frame result for one wet output and its (finite) dry input.
    static float blend(float wet, float dry, float mix) { return wet * mix + dry * (1.0f - mix); }

private:
    static constexpr std::size_t kChunk = 256;
    using Lanes = float __attribute__((vector_size(16)));
    using Counts = std::int32_t __attribute__((vector_size(16)));

    // A history ring like DelayHistory (nonzero count, subnormal input stored as +0)
    // that runs of frames can read and write in place.
    struct Ring {
        std::vector<float> samples;
        std::size_t nonzero = 0;
        std::size_t position = 0;

        Ring() = default;
        explicit Ring(std::size_t length) : samples(length, 0.0f) {}
        std::size_t length() const { return samples.size(); }
        // Frames until the position wraps.
        std::size_t run() const { return samples.size() - position; }
        float* at_position() { return samples.data() + position; }
        void advance(std::size_t frames) {
            position += frames;
            if (position >= samples.size()) position -= samples.size();
        }
        void clear();
    };
    struct Allpass {
        Ring history;
        float coefficient = 0.0f;
    };
    explicit DattorroReverb(const DattorroLayout& layout);
    template <std::size_t kFrames>
    [[gnu::always_inline]] inline void render(float* wet_left, float* wet_right, std::size_t frames);
    // render's passes, in order (dattorro_reverb.cpp).
    struct TankState {
        Lanes lp;
        Lanes dc;
        Lanes phase;
        Counts delay_removed;
    };
    using LineReads = std::array<const float*, 4>;
    [[gnu::always_inline]] inline void glide_tank_diffusion(std::size_t n, float* g);
    template <std::size_t kFrames>
    [[gnu::always_inline]] inline Counts run_tank_recursions(std::size_t n);
    [[gnu::always_inline]] inline bool tank_span_unflushed(TankState& st, const LineReads& delay_at, std::size_t j, std::size_t span);
    [[gnu::always_inline]] inline void tank_span_flushed(TankState& st, const LineReads& delay_at, std::size_t j, std::size_t span);
    [[gnu::always_inline]] inline void take_frame_swings();
    [[gnu::always_inline]] inline void find_swing_changes(std::size_t n);
    [[gnu::always_inline]] inline void make_stage_room(std::size_t n);
    template <std::size_t kFrames>
    [[gnu::always_inline]] inline void run_tank_mix(float* wet_left, float* wet_right, std::size_t n, const float* g, Counts delay_removed);
    template <std::size_t kFrames>
    [[gnu::always_inline]] inline void run_outputs(float* wet_left, float* wet_right, std::size_t n);
    template <std::size_t kFrames>
    [[gnu::always_inline]] inline void feed(const float* in_left, const float* in_right, float* left, float* right);
    // Runs of frames, compiled once per vector instruction set.
    [[gnu::target("avx2,fma")]] void render_avx2(float* wet_left, float* wet_right, std::size_t frames);
    [[gnu::target("sse4.1")]] void render_sse41(float* wet_left, float* wet_right, std::size_t frames);
    void render_scalar(float* wet_left, float* wet_right, std::size_t frames);
    [[gnu::target("avx2,fma")]] void feed_avx2(const float* in_left, const float* in_right, float* left, float* right);
    [[gnu::target("sse4.1")]] void feed_sse41(const float* in_left, const float* in_right, float* left, float* right);
    void feed_scalar(const float* in_left, const float* in_right, float* left, float* right);
    void restore_lfo_phases();

    DattorroLayout layout_;
    std::array<Allpass, 4> tank_allpasses_;
    std::array<Ring, 4> tank_delays_;
    std::array<Allpass, 4> input_diffusers_;
    std::array<Allpass, 4> output_allpasses_;  // left 1st, left 2nd, right 1st, right 2nd
    Ring predelay_;
    // Per tank line, kept as whole vectors so each run reloads them without stalls.
    Lanes lp_{};
    Lanes dc_{};
    Lanes lfo_phase_{};
    std::array<std::int64_t, 4> delay_removed_{};  // nonzero samples the pending tank writes overwrite
    std::size_t chunk_limit_ = 1;
    std::size_t pending_ = 0;  // frames rendered and not yet fed
    // Per frame of the pending run: the damped line outputs, the LFO phases, each
    // line's swing changes (frame, new swing; ended by the run length) and the
    // feedback matrix outputs of lines 0 and 2.
    std::array<std::array<float, kChunk>, 4> tank_h_{};
    std::array<Lanes, kChunk> lfo_at_{};
    std::array<std::array<std::uint16_t, kChunk + 1>, 4> change_at_{};
    std::array<std::array<std::uint16_t, kChunk + 1>, 4> change_swing_{};
    std::array<std::array<float, kChunk>, 2> feedback_even_{};  // lines 0 and 2
    // While every tank allpass history and a whole run fit (rates up to about 96 kHz),
    // the histories live here instead of in their rings: each window of the last
    // length() samples slides up and moves back to the start only when a run would
    // pass the end, so a run reads and writes them without wraps.
    static constexpr std::size_t kStage = 1024;
    std::array<std::array<float, kStage>, 4> stage_{};
    std::array<std::size_t, 4> stage_at_{};  // the next write; the window ends there
    bool staged_ = false;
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
