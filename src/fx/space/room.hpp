#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/core/storage.hpp"

namespace tv::fx {

// History lengths of a room, in samples, in this order: pre-delay L/R, early L/R,
// six diffusion allpasses (three left, three right), eight late lines.
struct RoomLayout {
    static constexpr std::size_t kHistories = 18;
    std::array<std::size_t, kHistories> lengths{};
    double sample_rate = 0.0;

    // The four history groups together: 4 bytes per sample, one block per history.
    Result<StorageSize, LayoutError> storage() const;
    friend bool operator==(const RoomLayout&, const RoomLayout&) = default;
};

// Plans the room's histories at a sample rate the caller has validated.
Result<RoomLayout, LayoutError> plan_room_storage(float sample_rate);

// A smoothstep crossfade between an old and a new delay: a change of target starts a
// fade of `steps` frames; targets arriving while it runs are ignored.
struct DelayCrossfade {
    double old_value = 0.0;
    double new_value = 0.0;
    std::uint64_t step = 0;
    std::uint64_t steps = 0;

    struct Weights {
        double old_value;
        double new_value;
        float weight;  // 1: only the new value counts
    };

    // Idle at `value`.
    void settle(double value) {
        old_value = value;
        new_value = value;
        step = steps;
    }
    Weights next(double target);
};

// Early/late room and the acoustic room: pre-delay, early taps and diffusion per
// channel into eight Hadamard-mixed modulated lines. The acoustic mode adds
// crossfaded delay changes, three-band decay, cross-channel reflections, a
// reflection width and input ducking. Only construction allocates.
class RoomState {
public:
    static constexpr std::size_t kRoomValues = 13;
    static constexpr std::size_t kAcousticValues = 18;

    // Parameter-block slots, in the room's descriptor order.
    enum Slot : std::size_t {
        kDryWet = 0,
        kPredelayMs,
        kDecayS,
        kSize,
        kDiffusion,
        kBalance,
        kHighDecayRatio,
        kCrossoverHz,
        kLowCutHz,
        kHighCutHz,
        kWidth,
        kModRateHz,
        kModDepthMs,
    };

    enum class Mode : std::uint8_t { Room, Acoustic };

    // Room mode from the thirteen room values.
    RoomState(const RoomLayout& layout, std::span<const double, kRoomValues> values);
    // Acoustic mode from the eighteen acoustic values.
    static RoomState acoustic(const RoomLayout& layout, std::span<const double, kAcousticValues> values);

    // Room mode: the stepped values go straight into the parameter block; the
    // coefficients follow at the next derivation.
    void write_param_block(std::span<const double, kRoomValues> values);
    // Acoustic mode only; stops the program on a room-mode state.
    void apply_acoustic_params(std::span<const double, kAcousticValues> values);

    void reset();
    std::array<float, 2> process_frame(float in_left, float in_right);

    Mode mode() const { return mode_; }
    double sample_rate() const { return fs_; }
    const std::array<double, kRoomValues>& param_block() const { return params_; }
    double current_size() const { return size_; }
    double current_predelay() const { return predelay_; }
    const DelayCrossfade& size_crossfade() const { return ac_.size_fade; }
    const DelayCrossfade& predelay_crossfade() const { return ac_.predelay_fade; }
    std::uint64_t coefficient_reload() const { return reload_; }
    const std::array<DelayHistory, 8>& late_lines() const { return late_; }

private:
    struct Acoustics {
        DelayCrossfade predelay_fade;
        DelayCrossfade size_fade;
        std::array<float, 8> bass_state{};
        std::array<float, 8> treble_state{};
        std::array<float, 8> low_gain{};
        std::array<float, 8> mid_gain{};
        std::array<float, 8> high_gain{};
        double cached_duck_db = -1.0;
        double cached_recovery_ms = -1.0;
        double bass_ratio = 1.0;
        double bass_crossover_hz = 0.0;
        double sample_rate = 48000.0;
        float bass_coeff = 0.0f;
        float treble_coeff = 0.0f;
        float reflection_width = 1.0f;
        float duck_env = 0.0f;
        float attack_coeff = 0.0f;
        float release_coeff = 0.0f;
        float duck_factor = 0.0f;
    };

    RoomState(Mode mode, const RoomLayout& layout, const std::array<double, kRoomValues>& block);
    void update_coefficients();
    void fill_acoustic(std::span<const double, kAcousticValues> values);

    Mode mode_;
    std::array<DelayHistory, 2> predelay_hist_;
    std::array<DelayHistory, 2> early_hist_;
    std::array<DelayHistory, 6> diffusion_hist_;
    std::array<DelayHistory, 8> late_;
    double fs_;
    std::array<double, 6> diffusion_delay_{};
    std::array<double, 8> late_base_{};
    double phase1_ = 0.0;
    double phase2_ = 0.0;
    std::array<float, 2> low_cut_state_{};
    std::array<float, 2> out_state_{};
    std::array<float, 8> damping_state_{};
    double predelay_ = 0.0;
    double size_ = 1.0;
    std::array<float, 8> mid_minus_high_{};
    std::array<float, 8> high_gain_{};
    std::array<double, 8> cache_{};
    std::uint64_t countdown_ = 0;
    std::uint64_t reload_ = 0;
    std::array<double, kRoomValues> params_{};
    float low_cut_coeff_ = 0.0f;
    float high_cut_coeff_ = 0.0f;
    float damping_coeff_ = 0.0f;
    Acoustics ac_;
};

}  // namespace tv::fx
