#pragma once

#include "engine/rack_module.hpp"

#include <array>

namespace tv::engine {

inline constexpr std::size_t eq_band_count = 8;
inline constexpr std::array<float, eq_band_count> eq_band_hz{80, 160, 320, 640, 1200, 2500, 5000, 10000};

// Eight-band graphic equaliser behind a high-pass, with three voicing curves.
class EqModule final : public RackModule {
public:
    explicit EqModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const fx::BiquadDf1<double>& band(std::size_t index) const { return bands_[index]; }
    const fx::BiquadDf1<double>& high_pass() const { return high_pass_; }

private:
    fx::BiquadDf1<double> high_pass_;
    std::array<fx::BiquadDf1<double>, eq_band_count> bands_;
    float sample_rate_;
    // Band gains, high-pass frequency and raw curve value last designed for.
    std::array<float, eq_band_count + 2> designed_;
};

}  // namespace tv::engine
