#include "engine/modules/halfband_oversampler.hpp"

#include <algorithm>

namespace tv::engine {
namespace {

constexpr std::size_t kChunk = 128;  // base-rate samples per pass (2 KB of 2x scratch)

}  // namespace

void HalfbandOversampler::upsample_run(const float* in, float* out, std::size_t n) {
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        double twice[2 * kChunk];
        // Locals, so the memory stays in registers instead of going through the object.
        HalfbandStage first = up1_;
        for (std::size_t i = 0; i < m; ++i) {
            const double x = in[start + i];
            twice[2 * i] = first.a.process(x, kHalfbandBranchA);
            twice[2 * i + 1] = first.b.process(x, kHalfbandBranchB);
        }
        up1_ = first;
        HalfbandStage second = up2_;
        float* const o = out + 4 * start;
        for (std::size_t j = 0; j < 2 * m; ++j) {
            o[2 * j] = static_cast<float>(second.a.process(twice[j], kHalfbandBranchA));
            o[2 * j + 1] = static_cast<float>(second.b.process(twice[j], kHalfbandBranchB));
        }
        up2_ = second;
    }
}

void HalfbandOversampler::downsample_run(const float* in, float* out, std::size_t n) {
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        double twice[2 * kChunk];
        const float* const u = in + 4 * start;
        HalfbandStage second = down2_;
        for (std::size_t j = 0; j < 2 * m; ++j) twice[j] = second.down(u[2 * j], u[2 * j + 1]);
        down2_ = second;
        HalfbandStage first = down1_;
        for (std::size_t i = 0; i < m; ++i)
            out[start + i] = static_cast<float>(first.down(twice[2 * i], twice[2 * i + 1]));
        down1_ = first;
    }
}

void HalfbandOversampler::reset() {
    up1_.clear();
    up2_.clear();
    down2_.clear();
    down1_.clear();
}

}  // namespace tv::engine
