// Cost of the partitioned convolver per sample, next to a direct FIR of its head
// (the floor: the head runs sample by sample in any case) and a direct FIR of the
// whole response (what the FFT tail saves). Items per second are samples per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/cabinet/convolver.hpp"
#include "fx/dsp/prepared_fft.hpp"

#include "../flush_denormals.hpp"

namespace {

// Repeatable noise under an exponential decay that reaches 1/e after decay_samples. Callers pass
// 1e9 for a practically flat level: even at sample 8192 the factor is about 0.99999.
std::vector<float> noise(std::size_t n, std::uint32_t seed, float decay_samples) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed span 0 to 16777215, so the scaled value lies from -1 up to
        // just under 1.
        v[i] = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * std::exp(-static_cast<float>(i) / decay_samples);
    }
    return v;
}

// Plain FIR with a ring history, processed in runs of `block` samples.
class DirectFir {
public:
    // history_ is sized from the member taps_, since the parameter has been moved from by then;
    // this relies on taps_ being declared before history_.
    explicit DirectFir(std::vector<float> taps) : taps_(std::move(taps)), history_(2 * taps_.size(), 0.0f) {}

    void process(std::span<float> samples) {
        const std::size_t n = taps_.size();
        for (float& s : samples) {
            // The position walks backwards, so window[0] is the newest sample and window[i] the
            // one i samples earlier, lining up with taps_[i]. At least one tap is needed, as n - 1
            // would wrap for none.
            pos_ = pos_ == 0 ? n - 1 : pos_ - 1;
            history_[pos_] = s;
            // Each sample is stored twice, n apart, so the window is contiguous at every position.
            // With 4 taps and pos_ at 3, the window reads slots 3 to 6, where 4 to 6 mirror 0 to
            // 2.
            history_[pos_ + n] = s;
            const float* window = history_.data() + pos_;
            float y = 0.0f;
            for (std::size_t i = 0; i < n; ++i) y += window[i] * taps_[i];
            s = y;
        }
    }

private:
    std::vector<float> taps_;
    std::vector<float> history_;
    std::size_t pos_ = 0;
};

void BM_Convolver(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto block = static_cast<std::size_t>(state.range(1));
    // The decay constant is a quarter of the length, so the response ends near e^-4, about 2% of
    // its starting level.
    tv::fx::Convolver conv(noise(taps, 1, static_cast<float>(taps) / 4.0f), block);
    auto signal = noise(block, 2, 1e9f);
    for (auto _ : state) {
        conv.process(signal);
        benchmark::DoNotOptimize(signal.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

void BM_DirectHead(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    // The response has as many taps as the block has samples, so the work per sample grows with
    // the block: 128 multiply-adds at 128.
    DirectFir fir(noise(block, 1, static_cast<float>(block)));
    auto signal = noise(block, 2, 1e9f);
    for (auto _ : state) {
        fir.process(signal);
        benchmark::DoNotOptimize(signal.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

void BM_DirectWholeResponse(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    // One block size is enough here, because DirectFir does the same work per sample whatever the
    // block.
    const std::size_t block = 128;
    // Same seed, length and decay as in BM_Convolver, so both run the identical response.
    DirectFir fir(noise(taps, 1, static_cast<float>(taps) / 4.0f));
    auto signal = noise(block, 2, 1e9f);
    for (auto _ : state) {
        fir.process(signal);
        benchmark::DoNotOptimize(signal.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

// A real signal through the prepared real-input transform, forward only.
void BM_PreparedFftRealForward(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    tv::fx::PreparedRealFft fft(n);
    // The forward call leaves the input alone and writes to re and im, so nothing needs refilling
    // inside the loop.
    const std::vector<float> input = noise(n, 3, 1e9f);
    std::vector<float> re(fft.bins()), im(fft.bins());
    for (auto _ : state) {
        fft.forward(input, re, im);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
}

// The same signal through the complex transform with zero imaginary parts.
void BM_PreparedFftComplexForward(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    tv::fx::PreparedFft fft(n);
    const std::vector<float> input = noise(n, 3, 1e9f);
    std::vector<float> re(n), im(n);
    for (auto _ : state) {
        // This transform works in place, so both arrays are set up again each time, and that
        // copying counts towards the measured time.
        std::copy(input.begin(), input.end(), re.begin());
        std::fill(im.begin(), im.end(), 0.0f);
        fft.forward(re, im);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
}
BENCHMARK(BM_PreparedFftComplexForward)->ArgName("n")->Arg(1024)->Arg(8192);
BENCHMARK(BM_PreparedFftRealForward)->ArgName("n")->Arg(1024)->Arg(8192);
BENCHMARK(BM_Convolver)->ArgNames({"taps", "block"})->ArgsProduct({{2048, 8192}, {64, 128, 256}});
BENCHMARK(BM_DirectHead)->ArgName("block")->Arg(64)->Arg(128)->Arg(256);
BENCHMARK(BM_DirectWholeResponse)->ArgName("taps")->Arg(2048)->Arg(8192);

}  // namespace
