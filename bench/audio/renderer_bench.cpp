/*
 * Times the renderer's 256-frame block with the looper idle, playing or overdubbing, and the
 * looper alone on 1024-frame chunks. Both benches first bring the looper into its state by sending
 * commands through the shared control and then processing blocks, since the audio side is what
 * acts on them. That preparation runs before the timed loop.
 */
#include "audio/session/looper.hpp"
#include "audio/session/renderer.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using tv::audio::LooperCommand;

// A live renderer over the default rack at 48 kHz, with the session's ends kept
// so the rings never fill.
struct LiveRig {
    LiveRig() {
        auto racks = tv::audio::RackMailbox::create(8);
        auto impulses = tv::audio::ImpulseMailbox::create(4);
        renderer = std::make_unique<tv::audio::AudioRenderer>(
            48000, tv::audio::RendererStartPackage{
                       .rack = tv::engine::RackState::make_default(),
                       .impulse = nullptr,
                       .rack_mailbox = std::move(racks.consumer),
                       .impulse_mailbox = std::move(impulses.consumer),
                       .capture = tv::audio::SpscConsumer<float>(capture),
                       .tuner_tap = tv::audio::SpscProducer<float>(tuner),
                       .bypass = std::make_shared<std::atomic<bool>>(false),
                       .riff_playing = std::make_shared<std::atomic<bool>>(true),
                       .riff_index = std::make_shared<std::atomic<std::uint8_t>>(1),
                       .looper_control = looper,
                       .recorder = tv::audio::RecorderFeed(recorder),
                       .wake_window = std::make_shared<const std::function<void()>>([] {}),
                   });
        recorder->armed.store(true);
    }
    // Called every eighth block, after 2048 more frames. The tuner gets one pop of up to 4096
    // samples, while the recorder's ring is popped until it is empty.
    void drain() {
        tuner->pop(scratch);
        while (recorder->ring.pop(scratch) > 0) {
        }
    }

    // These initialisers run before the constructor's body, so the rings and controls exist when
    // the renderer is given its ends. The renderer is declared last and is therefore destroyed
    // first.
    std::shared_ptr<tv::audio::SpscRing<float>> capture = tv::audio::SpscRing<float>::with_capacity(8192);
    std::shared_ptr<tv::audio::SpscRing<float>> tuner = tv::audio::SpscRing<float>::with_capacity(32768);
    std::shared_ptr<tv::audio::LooperControl> looper = std::make_shared<tv::audio::LooperControl>();
    std::shared_ptr<tv::audio::RecorderShared> recorder = std::make_shared<tv::audio::RecorderShared>();
    std::vector<float> scratch = std::vector<float>(4096);
    std::unique_ptr<tv::audio::AudioRenderer> renderer;
};

// One 256-frame device block: riff, tuner tap, the default chain, a looper in
// the given state and an armed recorder. Budget at 48 kHz: 5333 us.
void BM_RenderOutputBlock256(benchmark::State& state) {
    LiveRig rig;
    std::vector<float> left(256), right(256);
    const auto mode = state.range(0);
    // Modes 1 and 2 need a recorded loop: 400 blocks of 256 frames make 102400 frames, about 2.1 s
    // at 48 kHz. Mode 0 leaves the looper without a command.
    if (mode >= 1) {
        rig.looper->send(LooperCommand::RecordOverdub);
        for (int i = 0; i < 400; ++i) tv::audio::render_output_block(*rig.renderer, left, right);
        rig.looper->send(LooperCommand::PlayStop);
        // One block runs here so that the renderer can act on PlayStop before mode 2 sends its
        // next command.
        tv::audio::render_output_block(*rig.renderer, left, right);
    }
    if (mode == 2) rig.looper->send(LooperCommand::RecordOverdub);
    int blocks = 0;
    for (auto _ : state) {
        tv::audio::render_output_block(*rig.renderer, left, right);
        benchmark::DoNotOptimize(left.data());
        // Draining happens inside the timed loop, so its cost is spread over eight blocks of the
        // result.
        if (++blocks % 8 == 0) rig.drain();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_RenderOutputBlock256)->Arg(0)->Arg(1)->Arg(2)->ArgName("looper_idle_play_dub")->Unit(benchmark::kMicrosecond);

// The looper's share while overdubbing with the background undo copy running.
void BM_LooperOverdub1024(benchmark::State& state) {
    auto control = std::make_shared<tv::audio::LooperControl>();
    tv::audio::Looper looper(48000, control);
    std::vector<float> left(1024, 0.1f), right(1024, -0.1f);
    control->send(LooperCommand::RecordOverdub);
    for (int i = 0; i < 2000; ++i) looper.process(left, right);  // a 42.7 s loop
    control->send(LooperCommand::PlayStop);
    looper.process(left, right);
    int chunks = 0;
    for (auto _ : state) {
        // Restart the overdub now and then so the background copy keeps working.
        if (chunks++ % 400 == 0) {
            control->send(LooperCommand::Undo);
            looper.process(left, right);
            control->send(LooperCommand::RecordOverdub);
        }
        looper.process(left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_LooperOverdub1024)->Unit(benchmark::kMicrosecond);

}  // namespace
