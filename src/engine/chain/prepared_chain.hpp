#pragma once

#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"
#include "fx/dynamics/peak_guard.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tv::engine {

// Level meters: written only by the chain's thread, read by the interface.
// Each field is a whole atomic value, so readers never see a torn number.
struct ChainMeters {
    std::atomic<float> input_db{-60.0f};
    std::atomic<float> output_db{-60.0f};
    std::atomic<float> peak_db{-60.0f};
    std::atomic<float> gain_reduction_db{0.0f};
    std::atomic<float> gate{0.0f};
    std::atomic<float> drive{0.0f};
    std::atomic<bool> clip{false};
};

// Receives each processed sub-block (the looper in the desktop renderer).
class ChainTap {
public:
    virtual ~ChainTap() = default;
    virtual void process(std::span<float> left, std::span<float> right) = 0;
};

// 20 log10 of a linear value clamped to -60..+12; silence and invalid values read -60.
float meter_level_db(float linear);

// The audio-side engine of one rack at one sample rate. Built away from the audio
// thread; apply_rack, process_block and reset never allocate or lock.
class PreparedChain {
public:
    static constexpr std::size_t kMaxBlock = 1024;
    static constexpr std::size_t kGuardLookahead = 384;

    static std::unique_ptr<PreparedChain> prepare(std::uint32_t sample_rate, const RackState& rack);

    void apply_rack(const RackState& rack);
    void process_block(std::span<float> left, std::span<float> right, ChainTap* tap = nullptr);
    void reset();

    void set_impulse(const SharedImpulse& impulse);
    std::unique_ptr<fx::Convolver> swap_impulse(std::unique_ptr<fx::Convolver> next);
    void set_host_tempo(double bpm);
    void sync_transport(bool playing, double tempo_bpm, double position);
    void adopt_guard(PreparedChain& previous);

    std::shared_ptr<const ChainMeters> meters() const { return meters_; }
    float sample_rate() const { return sample_rate_; }
    fx::PeakGuardMode guard_mode() const;
    // Frames of delay the chain adds: the guard's lookahead in true-peak mode.
    std::size_t latency_frames() const;
    // How often each module was handed its controls since prepare; a knob step adds one.
    const std::array<std::uint64_t, module_kind_count>& module_applications() const { return applications_; }

    bool external_bypass = false;

private:
    PreparedChain() = default;
    void process_sub_block(std::span<float> left, std::span<float> right, ChainTap* tap);
    void bypass_sub_block(std::span<float> left, std::span<float> right, ChainTap* tap);
    void note_peak(const fx::PeakGuardReport& guard, float output_db, float& peak_db);

    struct ModuleSlot {
        std::unique_ptr<RackModule> module;
        ChannelMode mode = ChannelMode::Mono;
    };

    std::optional<double> host_tempo_;
    std::array<ModuleSlot, module_kind_count> modules_{};
    std::vector<float> scratch_;
    std::unique_ptr<fx::PeakGuard> guard_;
    std::shared_ptr<ChainMeters> meters_;
    std::size_t chain_len_ = 0;
    std::uint64_t samples_done_ = 0;
    std::uint64_t clip_until_ = 0;
    float sample_rate_ = 48000.0f;
    std::array<bool, module_kind_count> enabled_{};
    bool master_bypass_ = false;
    std::array<std::uint8_t, module_kind_count> order_{};

    // What each module was last handed, so that a rack re-applies only the modules
    // whose values, switch or tempo moved. A stale module takes the whole rack.
    struct Applied {
        std::array<float, max_module_controls> values{};
        double tempo_bpm = 0.0;
        bool enabled = false;
        bool stale = true;
    };
    std::array<Applied, module_kind_count> applied_{};
    std::array<std::uint64_t, module_kind_count> applications_{};
};

}  // namespace tv::engine
