#pragma once

#include <cstdint>
#include <span>

namespace tv::fx {

enum class TremoloShape : std::uint8_t { Opto = 0, Sine = 1, Chop = 2 };

struct AmpTremoloSettings {
    float rate_hz = 4.2f;  // 0.2..16 (clamped); not finite: keeps the rate it had
    float depth = 0.55f;   // 0..1 (clamped); not finite: keeps the depth it had
    bool pan = false;      // the right channel half a cycle behind the left
    float shape = 0.0f;    // rounded: 0 opto, 2 chop, anything else sine
};

// Amp tremolo: an amplitude LFO with three shapes; in pan mode the right channel runs
// half a cycle behind the left.
class AmpTremolo {
public:
    explicit AmpTremolo(float sample_rate);

    void set(const AmpTremoloSettings& settings);
    void process(std::span<float> left, std::span<float> right);
    void reset() { phase_ = 0.0f; }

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

}  // namespace tv::fx
