#pragma once

#include <array>
#include <cstddef>

namespace tv::engine {

// All-pass coefficients of the two polyphase branches of the half-band filter.
inline constexpr std::array<double, 4> kHalfbandBranchA{0.04063346092419332, 0.3007570559918742,
                                                        0.6095243148961881, 0.8492238103920663};
inline constexpr std::array<double, 4> kHalfbandBranchB{0.15050512902267468, 0.46077450496145034,
                                                        0.7385038411188571, 0.9497427837050019};

// Four first-order all-pass sections in series, y = a (x - y1) + x1, in f64.
struct HalfbandBranch {
    std::array<double, 4> x1{};
    std::array<double, 4> y1{};

    double process(double x, const std::array<double, 4>& a) {
        for (std::size_t i = 0; i < 4; ++i) {
            double y = a[i] * (x - y1[i]) + x1[i];
            // A decaying tail is stored as 0 rather than running on in subnormals.
            if (y < 1e-200 && y > -1e-200) y = 0.0;
            x1[i] = x;
            y1[i] = y;
            x = y;
        }
        return x;
    }
    void clear() {
        x1 = {};
        y1 = {};
    }
};

// One 2x half-band stage: two branches and, for decimation, the branch-B output
// carried over from the previous pair of samples.
struct HalfbandStage {
    HalfbandBranch a;
    HalfbandBranch b;
    double carried_b = 0.0;

    // Interpolation: one sample in, two out (even, odd).
    std::array<double, 2> up(double x) { return {a.process(x, kHalfbandBranchA), b.process(x, kHalfbandBranchB)}; }
    // Decimation: two samples in (even, odd), one out.
    double down(double even, double odd) {
        const double y = 0.5 * (a.process(even, kHalfbandBranchA) + carried_b);
        carried_b = b.process(odd, kHalfbandBranchB);
        return y;
    }
    void clear() {
        a.clear();
        b.clear();
        carried_b = 0.0;
    }
};

// The 4x up- and down-sampler of the drive-type modules, one sample at a time: two
// cascaded half-band stages each way. The modules run HalfbandRuns (drive_runs.hpp),
// the same filters over whole runs; this form is their reference. A round trip passes
// low frequencies at unity gain with a delay of about 5.35 samples at the base rate.
class HalfbandOversampler {
public:
    // One base-rate sample to four samples at 4x, in time order.
    std::array<float, 4> upsample(float x) {
        const auto first = up1_.up(static_cast<double>(x));
        const auto even = up2_.up(first[0]);
        const auto odd = up2_.up(first[1]);
        return {static_cast<float>(even[0]), static_cast<float>(even[1]), static_cast<float>(odd[0]),
                static_cast<float>(odd[1])};
    }

    // Four samples at 4x, in time order, back to one base-rate sample.
    float downsample(const std::array<float, 4>& u) {
        const double even = down2_.down(u[0], u[1]);
        const double odd = down2_.down(u[2], u[3]);
        return static_cast<float>(down1_.down(even, odd));
    }

    // Clears every stage, so the next sample starts from silence.
    void reset();

private:
    HalfbandStage up1_;
    HalfbandStage up2_;
    HalfbandStage down2_;
    HalfbandStage down1_;
};

}  // namespace tv::engine
