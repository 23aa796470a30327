#pragma once

#include "fx/dsp/halfband_runs.hpp"

#include <array>
#include <cstddef>

namespace tv::test {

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
    std::array<double, 2> up(double x) { return {a.process(x, fx::kHalfbandBranchA), b.process(x, fx::kHalfbandBranchB)}; }
    // Decimation: two samples in (even, odd), one out.
    double down(double even, double odd) {
        const double y = 0.5 * (a.process(even, fx::kHalfbandBranchA) + carried_b);
        carried_b = b.process(odd, fx::kHalfbandBranchB);
        return y;
    }
    void clear() {
        a.clear();
        b.clear();
        carried_b = 0.0;
    }
};

// The same 4x resampler one sample at a time, written plainly: the reference the
// run-wise form is checked against.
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

    void reset() {
        up1_.clear();
        up2_.clear();
        down2_.clear();
        down1_.clear();
    }

private:
    HalfbandStage up1_;
    HalfbandStage up2_;
    HalfbandStage down2_;
    HalfbandStage down1_;
};

}  // namespace tv::test
