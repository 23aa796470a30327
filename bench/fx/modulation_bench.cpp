/*
 * Compares the speed of modulation and pitch effects on steady noise with their speed on the
 * silence that follows it. The signal benchmarks loop over a short noise buffer; the tail
 * benchmarks feed one second of noise with the timer paused, then time ten seconds of zeros. The
 * chorus and pitch shifter run frame by frame through a shared helper, while the modulation voices
 * have their own loop because they take whole blocks. All of them report frames per second.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fx/modulation/chorus.hpp"
#include "fx/modulation/modulation_voices.hpp"
#include "fx/pitch/pitch_shifter.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kSignalFrames = 48000;       // 1 s before the silence
constexpr std::size_t kSilenceFrames = 48000 * 10;  // the timed 10 s

// The generator is seeded anew on each call, so runs are repeatable and a shorter buffer equals
// the start of a longer one.
std::vector<float> noise(std::size_t n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// Call it after the timed loop, when the iteration count is final. The argument must count only
// timed frames, because the counter divides by the measured time.
void frames_per_second(benchmark::State& state, std::size_t frames_per_iteration) {
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * frames_per_iteration), benchmark::Counter::kIsRate);
}

// Timed: 10 s of silence after an untimed second of signal. `feed` runs one frame.
template <typename Reset, typename Feed>
void tail_then_silence(benchmark::State& state, Reset reset, Feed feed) {
    const auto x = noise(kSignalFrames);
    for (auto _ : state) {
        // Resetting and playing the noise happen with the timer stopped, so only the silence is
        // measured, yet it starts with the effect still full of signal.
        state.PauseTiming();
        reset();
        for (float v : x) feed(v);
        state.ResumeTiming();
        // 480000 frames per iteration, long enough that pausing and resuming the timer hardly
        // matters.
        for (std::size_t n = 0; n < kSilenceFrames; ++n) feed(0.0f);
    }
    frames_per_second(state, kSilenceFrames);
}

tv::fx::EngineChorus make_chorus() {
    tv::fx::EngineChorus chorus(kRate);
    tv::fx::ChorusSettings s;
    s.voices = 4;
    s.mix = 0.5;
    s.blend = 0.3;
    chorus.chorus().apply_params(s);
    // The wrapper is switched on separately from the settings, which go to the chorus inside it.
    chorus.set_active(true);
    return chorus;
}

void BM_EngineChorusSignal(benchmark::State& state) {
    auto chorus = make_chorus();
    const auto x = noise(4096);
    for (auto _ : state) {
        // All four inputs get the same sample, so the cost of producing a signal stays out of the
        // loop.
        for (float v : x) benchmark::DoNotOptimize(chorus.process_frame(v, v, v, v));
    }
    frames_per_second(state, x.size());
}
BENCHMARK(BM_EngineChorusSignal);

void BM_EngineChorusTailThenSilence(benchmark::State& state) {
    auto chorus = make_chorus();
    tail_then_silence(
        state, [&] { chorus.reset(); },
        [&](float v) { benchmark::DoNotOptimize(chorus.process_frame(v, v, v, v)); });
}
BENCHMARK(BM_EngineChorusTailThenSilence)->Unit(benchmark::kMillisecond);

tv::fx::ModulationVoices make_voices() {
    tv::fx::ModulationSettings s;
    s.voices = 4;
    s.depth = 0.8f;
    s.mix = 0.5f;
    return tv::fx::ModulationVoices(s, kRate);
}

// The engine feeds whole blocks per channel; one core is one channel.
void BM_ModulationVoicesSignal(benchmark::State& state) {
    auto voices = make_voices();
    const auto x = noise(kBlock);
    std::vector<float> block(kBlock);
    for (auto _ : state) {
        // Restores the noise before each pass so that the voices do not process their own output
        // again. The copy is timed.
        block = x;
        voices.process_block(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
    }
    frames_per_second(state, kBlock);
}
BENCHMARK(BM_ModulationVoicesSignal);

void BM_ModulationVoicesTailThenSilence(benchmark::State& state) {
    auto voices = make_voices();
    const auto x = noise(kSignalFrames);
    std::vector<float> block(kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        voices.reset();
        // Only whole blocks are fed: 48000 / 1024 gives 46 blocks, or 47104 frames, and the last
        // 896 samples go unused.
        for (std::size_t off = 0; off + kBlock <= x.size(); off += kBlock) {
            std::copy(x.begin() + off, x.begin() + off + kBlock, block.begin());
            voices.process_block(block.data(), kBlock);
        }
        state.ResumeTiming();
        // The count rounds up here: 480000 / 1024 = 468.75, so 469 blocks run and cover the full
        // ten seconds.
        for (std::size_t done = 0; done < kSilenceFrames; done += kBlock) {
            // The block must be cleared every time, since the previous call may have left the
            // effect's tail in it, which would then be fed back as input.
            std::fill(block.begin(), block.end(), 0.0f);
            voices.process_block(block.data(), kBlock);
            benchmark::DoNotOptimize(block.data());
        }
    }
    frames_per_second(state, kSilenceFrames);
}
BENCHMARK(BM_ModulationVoicesTailThenSilence)->Unit(benchmark::kMillisecond);

void BM_PitchShifterSignal(benchmark::State& state) {
    tv::fx::VocoderStretch shifter(kRate);
    // Shifts up by an octave, whereas the tail benchmark shifts down by seven semitones.
    shifter.set_semitones(12.0f);
    const auto x = noise(4096);
    for (auto _ : state) {
        for (float v : x) benchmark::DoNotOptimize(shifter.process(v));
    }
    frames_per_second(state, x.size());
}
BENCHMARK(BM_PitchShifterSignal);

// One shifter serves all iterations, so each second of noise after the first follows the silence
// of the iteration before.
void BM_PitchShifterTailThenSilence(benchmark::State& state) {
    tv::fx::VocoderStretch shifter(kRate);
    shifter.set_semitones(-7.0f);
    // No reset operation: the ring simply keeps running through the silence.
    tail_then_silence(
        state, [] {}, [&](float v) { benchmark::DoNotOptimize(shifter.process(v)); });
}
BENCHMARK(BM_PitchShifterTailThenSilence)->Unit(benchmark::kMillisecond);

}  // namespace
