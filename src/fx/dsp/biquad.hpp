#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tv::fx {

// Normalised biquad (a0 = 1): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static constexpr BiquadCoefficients identity() { return {}; }
    friend constexpr bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

struct BiquadCoefficientsF32 {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;

    friend constexpr bool operator==(const BiquadCoefficientsF32&, const BiquadCoefficientsF32&) = default;
};

// Caps a design frequency at max(0.45 x rate, 20) Hz.
inline double cap_frequency(double hz, double sample_rate) {
    const double limit = std::fmax(0.45 * sample_rate, 20.0);
    return hz < limit ? hz : limit;
}

enum class BandType : std::uint8_t {
    Peaking = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
};

// The band type of a raw byte; nothing for values outside 0..4.
constexpr std::optional<BandType> band_type_from_index(std::uint8_t index) {
    if (index > 4) return std::nullopt;
    return static_cast<BandType>(index);
}

// Design inputs of one band; low-pass and high-pass ignore gain_db.
struct BandDesign {
    double frequency = 1000.0;
    double gain_db = 0.0;
    double q = 0.707;
    BandType band_type = BandType::Peaking;
};

// Audio EQ Cookbook designs. Invalid inputs give the identity filter; frequency is
// clamped to max(1e-6 fs, 0.0001) .. 0.499 fs, q to 0.0001..10000, gain to +-120 dB.
// Shelves use the Q form of the slope.
BiquadCoefficients peaking_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients low_shelf_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients high_shelf_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients lowpass_biquad(double frequency, double sample_rate, double q);
BiquadCoefficients highpass_biquad(double frequency, double sample_rate, double q);
BiquadCoefficientsF32 peaking_biquad_f32(float frequency, float gain_db, float sample_rate, float q);
BiquadCoefficientsF32 highpass_biquad_f32(float frequency, float sample_rate, float q);
BiquadCoefficients biquad_design(const BandDesign& design, double sample_rate);

// One stereo biquad band in direct form I with 64-bit states.
struct EqBand {
    // x1, x2, y1, y2 of the left channel, then of the right channel.
    std::array<double, 8> states{};
    double sample_rate = 48000.0;
    BiquadCoefficients coefficients;
    double frequency = 1000.0;
    double gain_db = 0.0;
    double q = 0.707;
    BandType band_type = BandType::Peaking;

    EqBand() : EqBand(BandDesign{}, 48000.0f) {}
    // The rate is clamped to 8000..384000 Hz (48000 when not finite); inputs are
    // defaulted when not finite and clamped to 20..0.45 fs Hz, +-24 dB and Q 0.1..24.
    EqBand(const BandDesign& design, float sample_rate);

    // Redesigns only when a clamped input or the band type changed; states are kept so
    // that a moving control does not click.
    void update(const BandDesign& design);

    std::array<float, 2> process(float left, float right) {
        return {static_cast<float>(step(static_cast<double>(left), 0)),
                static_cast<float>(step(static_cast<double>(right), 4))};
    }

private:
    double step(double x, std::size_t base) {
        double* s = &states[base];
        const BiquadCoefficients& c = coefficients;
        double y = c.b0 * x + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3];
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        // A decaying tail is stored as 0 rather than running on in subnormals.
        s[2] = std::fpclassify(y) == FP_SUBNORMAL ? 0.0 : y;
        return y;
    }
};

}  // namespace tv::fx
