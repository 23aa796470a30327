/*
 * Measures how much faster than real time one guitar signal goes through the full output callback,
 * for float and 16-bit device samples, and through the default rack's chain alone. Both benches
 * share one synthesised riff and block sizes of 64, 128 and 256 frames, so the gap between their
 * x_realtime figures shows what the callback adds around the chain.
 */
#include "audio/session/output_callback.hpp"
#include "audio/session/renderer.hpp"
#include "engine/rigs/demo_riff.hpp"
#include "engine/chain/prepared_chain.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;

// Built on the first call and kept until the program ends. Each bench calls it before its timed
// loop, which keeps the synthesis out of the figures.
const std::vector<float>& guitar() {
    static const std::vector<float> samples = tv::engine::synthesize_demo_riff(kRate, 0);
    return samples;
}

// The device callback as the stream layer calls it: the renderer over the
// default rack, guitar in through the capture ring (fed like the capture
// thread would, every callback), tuner tap drained like the window does.
template <typename Sample>
void BM_FillOutputBuffer(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto capture = tv::audio::SpscRing<float>::with_capacity(8192);
    auto tuner = tv::audio::SpscRing<float>::with_capacity(32768);
    // Only the consumer ends move into the renderer below. The producer ends stay in these locals
    // and publish nothing, so the renderer keeps the rack it starts with.
    auto racks = tv::audio::RackMailbox::create(8);
    auto impulses = tv::audio::ImpulseMailbox::create(4);
    tv::audio::OutputCallbackState<tv::audio::AudioRenderer> callback;
    callback.renderer = std::make_unique<tv::audio::AudioRenderer>(
        kRate, tv::audio::RendererStartPackage{
                   .rack = tv::engine::RackState::make_default(),
                   .impulse = nullptr,
                   .rack_mailbox = std::move(racks.consumer),
                   .impulse_mailbox = std::move(impulses.consumer),
                   .capture = tv::audio::SpscConsumer<float>(capture),
                   .tuner_tap = tv::audio::SpscProducer<float>(tuner),
                   .bypass = std::make_shared<std::atomic<bool>>(false),
                   .riff_playing = std::make_shared<std::atomic<bool>>(false),
                   .riff_index = std::make_shared<std::atomic<std::uint8_t>>(0),
                   .looper_control = std::make_shared<tv::audio::LooperControl>(),
                   .recorder = tv::audio::RecorderFeed(std::make_shared<tv::audio::RecorderShared>()),
                   .wake_window = nullptr,
               });
    callback.left.assign(frames, 0.0f);
    callback.right.assign(frames, 0.0f);
    callback.channels = 2;
    callback.max_block = frames;
    std::vector<Sample> device(frames * 2);
    std::vector<float> scratch(32768);
    const std::vector<float>& input = guitar();
    std::size_t pos = 0;
    for (auto _ : state) {
        // The last block before the riff ends may be short: with 100 samples left and 256 frames,
        // only 100 are pushed, and the next pass starts again at 0.
        const std::size_t n = std::min(frames, input.size() - pos);
        capture->push(std::span(input).subspan(pos, n));
        pos = pos + n < input.size() ? pos + n : 0;
        tv::audio::fill_output_buffer(std::span(device), callback, kRate);
        tuner->pop(scratch);
        benchmark::DoNotOptimize(device.data());
    }
    // Frames over the rate are seconds of audio, and kIsRate divides them by the measured time:
    // 1000 passes of 256 frames are 5.33 s, so 0.1 s of work reads as about 53.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * frames) / kRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_FillOutputBuffer, float)->Arg(64)->Arg(128)->Arg(256);
BENCHMARK_TEMPLATE(BM_FillOutputBuffer, std::int16_t)->Arg(64)->Arg(128)->Arg(256);

// The default rig's chain alone on the same guitar and blocks, the figure the
// callback is held against.
void BM_DefaultRigChainReference(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto chain = tv::engine::PreparedChain::prepare(kRate, tv::engine::RackState::make_default());
    const std::vector<float>& input = guitar();
    std::vector<float> left(frames), right(frames);
    std::size_t pos = 0;
    for (auto _ : state) {
        // Wraps sample by sample, so each block is full even across the riff's end. This refill is
        // part of the timed work.
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = right[i] = input[pos];
            pos = pos + 1 < input.size() ? pos + 1 : 0;
        }
        chain->process_block(left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * frames) / kRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultRigChainReference)->Arg(64)->Arg(128)->Arg(256);

}  // namespace
