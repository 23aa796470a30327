#pragma once

#include "engine/rack_module.hpp"

#include <cstdint>
#include <span>

namespace tv::engine {

enum class TremoloShape : std::uint8_t { Opto = 0, Sine = 1, Chop = 2 };

// Amp tremolo: an amplitude LFO with three shapes; in Pan mode the right
// channel runs half a cycle behind the left.
class TremoloModule final : public RackModule {
public:
    explicit TremoloModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override { phase_ = 0.0f; }

    float rate_hz() const { return rate_hz_; }
    TremoloShape shape() const { return shape_; }

    // Attenuation 0..1 of the shape at a raw LFO value b in 0..1.
    static float shape_value(TremoloShape shape, float b);

private:
    float sample_rate_;
    float rate_hz_ = 4.2f;
    float depth_ = 0.55f;
    TremoloShape shape_ = TremoloShape::Opto;
    bool pan_ = false;
    float phase_ = 0.0f;
};

}  // namespace tv::engine
