/*
 * Times the plug-in's process() through its VST3 interfaces, and beside it the prepared chain
 * called directly, to show what the plug-in adds. BM_PluginProcess plays the host: it sets the
 * component up, hands it buffers and feeds parameter changes through the minimal Queue and Changes
 * classes. Both benchmarks use the same tone and 48 kHz rate, and report speed as a multiple of
 * real time.
 */
#include "engine/chain/prepared_chain.hpp"
#include "plugin/plugin_component.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace tv::plugin::vst3;

// One parameter's changes within a block, reduced to a single point. The reference counts are
// constants because the vector in Changes owns the queues, so a release must not delete them.
class Queue : public IParamValueQueue {
public:
    ParamID id = 0;
    double value = 0.5;
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return 1; }
    // Reports the point at offset 0, the first sample of the block, whatever index is asked for.
    tresult getPoint(int32, int32& offset, ParamValue& v) override { offset = 0; v = value; return kResultOk; }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
};

// Hands out pointers into its own vector, so queues must not be added while a process() call may
// still hold one. Like Queue, it is owned by the benchmark and ignores reference counting.
class Changes : public IParameterChanges {
public:
    std::vector<Queue> queues;
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 i) override { return &queues[static_cast<std::size_t>(i)]; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
};

std::vector<float> tone(std::size_t n) {
    std::vector<float> v(n);
    // A step of 0.05 radians per sample is about 382 Hz at 48 kHz, with a peak of 0.3.
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    return v;
}

// process() of the default rig; arg 0 = block, arg 1 = parameter changes per block.
void BM_PluginProcess(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    auto* component = tv::plugin::PluginComponent::create();
    auto* proc = static_cast<IAudioProcessor*>(component);
    ProcessSetup setup{kRealtime, kSample32, block, 48000.0};
    // VST3 fixes this order: the setup is given while the component is inactive, then it is
    // activated, then processing starts.
    proc->setupProcessing(setup);
    static_cast<IComponent*>(component)->setActive(1);
    proc->setProcessing(1);
    Changes changes;
    for (int i = 0; i < state.range(1); ++i) {
        Queue q;
        // Spreads the changes over ids 1, 4, 7 and so on; with 16 changes the last is 46.
        q.id = static_cast<ParamID>(1 + i * 3);
        changes.queues.push_back(q);
    }
    auto in = tone(static_cast<std::size_t>(block));
    std::vector<float> out_l(in.size()), out_r(in.size());
    // Both input channels read the same samples, while the outputs have a buffer each.
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out_l.data(), out_r.data()};
    AudioBusBuffers in_bus{2, 0, {ins}};
    AudioBusBuffers out_bus{2, 0, {outs}};
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    // A null list tells the component that the block has no changes, so the zero case skips these
    // classes altogether.
    data.inputParameterChanges = changes.queues.empty() ? nullptr : &changes;
    double flip = 0.0;
    for (auto _ : state) {
        // Gives each queue a new value before the block, so the changes are real ones and not
        // repeats.
        for (auto& q : changes.queues) q.value = flip;
        flip = flip > 0.9 ? 0.0 : flip + 0.05;
        proc->process(data);
        benchmark::DoNotOptimize(out_l.data());
    }
    // Each iteration stands for block / 48000 seconds of audio, and the counter divides that by
    // the time it took. A block of 64 is 1.33 ms, so an iteration of 13.3 microseconds reads as
    // 100.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(block) / 48000.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    static_cast<IComponent*>(component)->release();
}
BENCHMARK(BM_PluginProcess)->Args({64, 0})->Args({64, 16})->Args({128, 0})->Args({128, 16})->Args({512, 0})->Args({512, 16});

// The prepared chain alone, for the plug-in's overhead.
void BM_ChainAlone(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    auto chain = tv::engine::PreparedChain::prepare(48000, tv::engine::RackState::make_default());
    auto in = tone(block);
    std::vector<float> l(block), r(block);
    for (auto _ : state) {
        // process_block gets l and r as both input and output, so they are refilled each time;
        // otherwise the chain would process its own last result. The two copies are part of the
        // measured time.
        l = in;
        r = in;
        chain->process_block(l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(block) / 48000.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChainAlone)->Arg(64)->Arg(128)->Arg(512);

}  // namespace
