/*
 * Drives the plug-in as a host would, through its VST 3 interfaces, with fake parameter queues and
 * audio blocks standing in for the host. One component object serves as component, processor and
 * controller, and the tests follow values from a host call through its controls to the engine on
 * the processing side. Audio needs a fixed order of calls: bus arrangement if it differs from
 * stereo, then setup, activation, start of processing and the blocks themselves. Where the two
 * sides could disagree, the tests read the engine directly, taking the processor lock when they
 * look at the running chain.
 */
#include "plugin/plugin_component.hpp"

#include "engine/chain/prepared_chain.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "host_fakes.hpp"
#include "plugin/parameter_info.hpp"
#include "plugin/plugin_factory.hpp"
#include "plugin/state_stream.hpp"
#include "plugin/state_wire.hpp"
#include "plugin/text_fields.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Declared by hand with C linkage, so the tests enter through the same exported symbol that a host
// looks up.
extern "C" tv::plugin::vst3::IPluginFactory* GetPluginFactory();

namespace tv::plugin {
namespace {

using namespace vst3;
using engine::ModuleKind;

// Host-side parameter changes: one queue per id, points as given.
class FakeQueue : public IParamValueQueue {
public:
    // With failing set, the queue still reports its points but refuses to hand them over, which
    // differs from an empty queue.
    FakeQueue(ParamID id, std::vector<double> points, bool failing = false)
        : id_(id), points_(std::move(points)), failing_(failing) {}
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    // The count is constant because the fakes live on the test's stack, so a release must not
    // delete them.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (failing_ || index < 0 || index >= getPointCount()) return kResultFalse;
        // The point's index doubles as its sample offset, so the points of a queue arrive in
        // rising order from sample 0.
        offset = index;
        value = points_[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
    ParamID id_;
    std::vector<double> points_;
    bool failing_;
};

class FakeChanges : public IParameterChanges {
public:
    std::vector<FakeQueue*> queues;  // null entries allowed
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    // There is no range check, so the caller has to stay below getParameterCount(). A null entry
    // is passed on as it is.
    IParamValueQueue* getParameterData(int32 index) override { return queues[static_cast<std::size_t>(index)]; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
};

// A stereo block the host hands to process().
struct Block {
    // The outputs start at 9.0, a value the tests do not feed in, so a sample still at 9.0 shows
    // that process() left the buffer alone.
    explicit Block(int frames, float value = 0.25f)
        : in_l(frames, value), in_r(frames, value), out_l(frames, 9.0f), out_r(frames, 9.0f) {
        in_ptrs[0] = in_l.data();
        in_ptrs[1] = in_r.data();
        out_ptrs[0] = out_l.data();
        out_ptrs[1] = out_r.data();
        in_bus.numChannels = 2;
        // The buses refer to the pointer arrays inside this object, so a test can redirect a
        // channel by changing one entry. For the same reason a Block must stay where it was built:
        // a copy would still point into the first one's buffers.
        in_bus.channelBuffers32 = in_ptrs;
        out_bus.numChannels = 2;
        out_bus.channelBuffers32 = out_ptrs;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
    }
    std::vector<float> in_l, in_r, out_l, out_r;
    float* in_ptrs[2];
    float* out_ptrs[2];
    AudioBusBuffers in_bus{};
    AudioBusBuffers out_bus{};
    ProcessData data{};
};

struct ComponentFixture : ::testing::Test {
    // The three pointers below are views of this one object. The static casts matter, because each
    // interface base can have its own address within it.
    PluginComponent* component = PluginComponent::create();
    IComponent* icomp = static_cast<IComponent*>(component);
    IAudioProcessor* proc = static_cast<IAudioProcessor*>(component);
    IEditController* edit = static_cast<IEditController*>(component);

    // Gives back the reference that create() handed out. A test that gets more references through
    // queryInterface has to release those itself.
    void TearDown() override { icomp->release(); }

    // Makes the calls in the order a host does. A failed ASSERT leaves this helper but not the
    // test that called it.
    void start(double rate = 48000, int block = 1024) {
        ProcessSetup setup{kRealtime, kSample32, block, rate};
        ASSERT_EQ(proc->setupProcessing(setup), kResultOk);
        ASSERT_EQ(icomp->setActive(1), kResultOk);
        ASSERT_EQ(proc->setProcessing(1), kResultOk);
    }
};

TEST_F(ComponentFixture, InterfaceLookup) {
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(icomp->queryInterface(reinterpret_cast<const char*>(FUnknown::iid.data()), &a), kResultOk);
    EXPECT_EQ(edit->queryInterface(reinterpret_cast<const char*>(IPluginBase::iid.data()), &b), kResultOk);
    // COM identity: asking for the base interface through different interfaces of one object must
    // give the same pointer.
    EXPECT_EQ(a, b);
    void* c = nullptr;
    EXPECT_EQ(proc->queryInterface(reinterpret_cast<const char*>(IEditController::iid.data()), &c), kResultOk);
    EXPECT_EQ(c, static_cast<void*>(edit));
    EXPECT_NE(c, a);
    // A successful lookup adds a reference, so the three are returned here, leaving the fixture's
    // own for TearDown.
    static_cast<FUnknown*>(a)->release();
    static_cast<FUnknown*>(b)->release();
    static_cast<IEditController*>(c)->release();
    for (const auto& id : {IConnectionPoint::iid, IEditController2::iid, IPluginFactory::iid}) {
        // Starts non-null, so the null afterwards proves that a refused lookup clears the result.
        void* none = &a;
        EXPECT_EQ(icomp->queryInterface(reinterpret_cast<const char*>(id.data()), &none), kNoInterface);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(icomp->queryInterface(nullptr, &a), kInvalidArgument);
    EXPECT_EQ(icomp->queryInterface(reinterpret_cast<const char*>(FUnknown::iid.data()), nullptr), kInvalidArgument);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(component)->getProcessContextRequirements(), 0x444u);
}

TEST(PluginFactory, ClassTableAndInstances) {
    IPluginFactory* f1 = GetPluginFactory();
    IPluginFactory* f2 = GetPluginFactory();
    ASSERT_NE(f1, nullptr);
    // Two calls give two separate factory objects while the first is still held, so both need a
    // release.
    EXPECT_NE(f1, f2);
    f2->release();
    PFactoryInfo info{};
    EXPECT_EQ(f1->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Zenvik Software");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(f1->countClasses(), 1);
    PClassInfo ci{};
    // With one class in the table, index 1 is the first one out of range.
    EXPECT_EQ(f1->getClassInfo(1, &ci), kInvalidArgument);
    EXPECT_EQ(f1->getClassInfo(0, &ci), kResultOk);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Tessarvolind");
    void* f2v = nullptr;
    // The newer factory interface comes from the same object with a reference of its own, released
    // separately below.
    ASSERT_EQ(f1->queryInterface(reinterpret_cast<const char*>(IPluginFactory2::iid.data()), &f2v), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(f2v);
    PClassInfo2 c2{};
    EXPECT_EQ(factory2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_STREQ(c2.subCategories, "Fx|Distortion");
    EXPECT_STREQ(c2.version, "0.1.14");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.8.1");
    EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
    factory2->release();

    const char* cid = reinterpret_cast<const char*>(plugin_class_id.data());
    void* obj = nullptr;
    // Asks for the processor interface directly, then reaches the controller from it, which works
    // because one object implements both. Each of the two references is released.
    ASSERT_EQ(f1->createInstance(cid, reinterpret_cast<const char*>(IAudioProcessor::iid.data()), &obj), kResultOk);
    void* ctrl = nullptr;
    EXPECT_EQ(static_cast<IAudioProcessor*>(obj)->queryInterface(
                  reinterpret_cast<const char*>(IEditController::iid.data()), &ctrl),
              kResultOk);
    static_cast<IEditController*>(ctrl)->release();
    static_cast<IAudioProcessor*>(obj)->release();
    // An unknown interface frees the new object again (LeakSanitizer checks it in the
    // address build); a missing result pointer is not written.
    obj = &ci;
    EXPECT_EQ(f1->createInstance(cid, reinterpret_cast<const char*>(IConnectionPoint::iid.data()), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f1->createInstance(cid, reinterpret_cast<const char*>(IComponent::iid.data()), nullptr), kInvalidArgument);
    // An interface id passed as the class id matches no class in the factory, so nothing is
    // created.
    EXPECT_EQ(f1->createInstance(reinterpret_cast<const char*>(IComponent::iid.data()),
                                 reinterpret_cast<const char*>(IComponent::iid.data()), &obj),
              kNoInterface);
    f1->release();
}

TEST(TextFields, String128KeepsWholeCodePoints) {
    char16_t out[128];
    // The 128 units include the terminator, which leaves room for 127 characters.
    copy_to_string128(std::string(200, 'a'), out);
    EXPECT_EQ(std::u16string(out).size(), 127u);
    EXPECT_EQ(out[127], 0);
    // The emoji needs two UTF-16 units. After 126 letters one unit is left before the terminator,
    // so the whole character is dropped and the length stays 126, without half a surrogate pair at
    // the end.
    const std::string emoji_at_127 = std::string(126, 'a') + "\xF0\x9F\x8E\xB8";
    copy_to_string128(emoji_at_127, out);
    EXPECT_EQ(std::u16string(out).size(), 126u);
    // A two-byte and a four-byte UTF-8 sequence become one unit and a surrogate pair.
    copy_to_string128("\xC3\xA9\xF0\x9F\x8E\xB8", out);
    EXPECT_EQ(std::u16string(out), u"\u00E9\U0001F3B8");
    char c8[8];
    // Eight bytes hold seven letters and the terminator.
    copy_to_char8("Tessarvolind", c8, sizeof c8);
    EXPECT_STREQ(c8, "Tessarv");
}

TEST_F(ComponentFixture, SetupAndBuses) {
    struct Case {
        double rate;
        int block;
        int sample_size;
        tresult expected;
    };
    // A rate or block size outside the limits, or a NaN rate, is an invalid argument. The 64-bit
    // sample format is a well-formed request that is not supported, so it gets kResultFalse.
    const Case cases[] = {
        {44100.5, 512, kSample32, kResultOk}, {7999, 512, kSample32, kInvalidArgument},
        {48000, 8193, kSample32, kInvalidArgument}, {48000, 0, kSample32, kInvalidArgument},
        {NAN, 256, kSample32, kInvalidArgument}, {384001, 256, kSample32, kInvalidArgument},
        {48000, 256, kSample64, kResultFalse},
    };
    for (const auto& c : cases) {
        ProcessSetup setup{kRealtime, c.sample_size, c.block, c.rate};
        EXPECT_EQ(proc->setupProcessing(setup), c.expected) << c.rate << " " << c.block;
    }
    // A fractional rate is rounded to a whole one, 44100.5 to 44101, and the processor and the
    // controls must hold the same number.
    ProcessSetup odd{kRealtime, kSample32, 512, 44100.5};
    ASSERT_EQ(proc->setupProcessing(odd), kResultOk);
    EXPECT_EQ(component->processor().engine.sample_rate, 44101u);
    EXPECT_EQ(component->controls().sample_rate(), 44101u);

    SpeakerArrangement mono = kMono, stereo = kStereo, surround = 0x3F;
    // A refused arrangement comes first, then an accepted one. The bus queries that follow must
    // report the mono input.
    EXPECT_EQ(proc->setBusArrangements(&surround, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(proc->setBusArrangements(&mono, 1, &stereo, 1), kResultOk);
    BusInfo bus{};
    EXPECT_EQ(icomp->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 1);
    EXPECT_EQ(std::u16string(bus.name), u"Guitar In");
    // There are no event buses, so even index 0 is out of range.
    EXPECT_EQ(icomp->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(icomp->getBusCount(kEvent, kInput), 0);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(proc->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kMono);
    EXPECT_EQ(proc->canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(ComponentFixture, MonoInputFeedsBothOutputs) {
    SpeakerArrangement mono = kMono, stereo = kStereo;
    // The arrangement is set before start(), while the component is still inactive.
    ASSERT_EQ(proc->setBusArrangements(&mono, 1, &stereo, 1), kResultOk);
    start();
    // Every module off, guard off, bypass on: the block passes unchanged.
    ASSERT_EQ(edit->setParamNormalized(114, 1.0), kResultOk);
    Block b(256, 0.0f);
    // A ramp gives the frames different values, so a shifted or repeated sample would break the
    // exact comparison below.
    for (int i = 0; i < 256; ++i) b.in_l[i] = 0.001f * static_cast<float>(i);
    b.in_bus.numChannels = 1;
    EXPECT_EQ(proc->process(b.data), kResultOk);
    EXPECT_EQ(b.out_l, b.in_l);
    EXPECT_EQ(b.out_r, b.in_l);
    EXPECT_EQ(b.out_bus.silenceFlags, 0u);
}

TEST_F(ComponentFixture, InputThatIsTheOtherOutputIsReadBeforeItIsWritten) {
    start();
    ASSERT_EQ(edit->setParamNormalized(114, 1.0), kResultOk);
    Block b(64, 0.0f);
    for (int i = 0; i < 64; ++i) {
        b.out_l[i] = 1.0f;   // in2 will be out_l
        b.in_l[i] = -0.5f;
    }
    // The right input is the buffer of the left output. If the left output were written before the
    // right input was read, out_r would come out as -0.5 instead of 1.0.
    float* ins[2] = {b.in_l.data(), b.out_l.data()};
    b.in_bus.channelBuffers32 = ins;
    EXPECT_EQ(proc->process(b.data), kResultOk);
    EXPECT_EQ(b.out_l[10], -0.5f);
    EXPECT_EQ(b.out_r[10], 1.0f);
}

TEST_F(ComponentFixture, ProcessRefusesBadBlocksAndStaysSilentWhenBusy) {
    start(48000, 512);
    // One frame more than the 512 given at setup. The block is refused before anything is written,
    // so the 9.0 filler survives.
    Block big(513);
    EXPECT_EQ(proc->process(big.data), kInvalidArgument);
    EXPECT_EQ(big.out_l[0], 9.0f);
    Block overlap(64);
    // Two outputs of 64 frames that start at 0 and 63 share exactly one sample, number 63, which
    // is the smallest possible overlap.
    std::vector<float> shared(127, 1.0f);
    overlap.out_ptrs[0] = shared.data();
    overlap.out_ptrs[1] = shared.data() + 63;
    EXPECT_EQ(proc->process(overlap.data), kInvalidArgument);
    EXPECT_EQ(shared[0], 1.0f);

    FakeChanges changes;
    // The last point of the queue counts: 0.75 * 36 - 24 = 3 dB. The null entry next to it has to
    // be skipped.
    FakeQueue level(111, {0.1, 0.75});
    changes.queues = {nullptr, &level};
    Block busy(128);
    busy.data.inputParameterChanges = &changes;
    {
        // The lock is held on the very thread that calls process(), so the call may only try for
        // it. Waiting would hang the test.
        std::lock_guard held(component->processor().processor_lock);
        tv::test::AllocationCounter allocations;
        EXPECT_EQ(proc->process(busy.data), kResultOk);
        EXPECT_EQ(allocations.allocations(), 0u);
    }
    // One bit per channel, so 3 marks both outputs as silent. The samples have to be zero as well.
    EXPECT_EQ(busy.out_bus.silenceFlags, 3u);
    EXPECT_EQ(busy.out_l[5], 0.0f);
    // The change waits for the next block that gets the lock.
    EXPECT_FLOAT_EQ(component->controls().current_rack().master.level_db, 3.0f);
    Block next(128);
    // A block of zero frames still delivers parameters. It carries no changes itself, so the 3 dB
    // must come from the block that missed the lock, and with no frames to write the outputs keep
    // their filler.
    next.data.numSamples = 0;
    EXPECT_EQ(proc->process(next.data), kResultOk);
    EXPECT_FLOAT_EQ(component->processor().engine.rack.master.level_db, 3.0f);
    EXPECT_EQ(next.out_l[0], 9.0f);
}

TEST_F(ComponentFixture, ProcessAllocatesNothingAndSkipsBrokenQueues) {
    start();
    FakeChanges changes;
    FakeQueue empty(5, {});
    FakeQueue failing(6, {0.5}, true);
    FakeQueue beyond(400, {1.0});
    FakeQueue tempo(113, {1.0});
    // The usable queue comes last, so the tempo reaches 260 BPM only if the empty, null, failing
    // and unknown-id entries before it are skipped without ending the loop.
    changes.queues = {&empty, nullptr, &failing, &beyond, &tempo};
    Block b(1024);
    b.data.inputParameterChanges = &changes;
    {
        // Counting starts before the first block after activation, so work put off until that
        // block would show up too.
        tv::test::AllocationCounter allocations;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(proc->process(b.data), kResultOk);
        EXPECT_EQ(allocations.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ(component->processor().engine.rack.master.tempo_bpm, 260.0f);
    EXPECT_NE(b.out_bus.silenceFlags, 3u);
}

// A state that changes the guard mode while active (a host restoring a project after activating
// the plug-in) asks for a restart; the chain takes the mode when the host next asks for the
// latency or starts processing, so the latency the host is told and the chain always agree.
TEST_F(ComponentFixture, AGuardModeSetWhileActiveRunsWithTheLatencyTheHostIsTold) {
    test::RecordingHandler handler;
    ASSERT_EQ(edit->setComponentHandler(&handler), kResultOk);
    // Reads the chain under the processor lock and reduces its latency to two cases: 384 for a
    // chain that delays at all, 0 for no delay or no chain.
    auto running = [&] {
        std::lock_guard held(component->processor().processor_lock);
        const auto& chain = component->processor().engine.chain;
        return chain && chain->latency_frames() > 0 ? 384u : 0u;
    };
    // Brings the mode in as a saved state, the way a host restores a project. The written bytes go
    // into a new stream, so that reading begins at their start.
    auto load = [&](fx::PeakGuardMode mode) {
        auto rack = engine::RackState::make_default();
        rack.master.guard.mode = mode;
        test::FakeStream in;
        ASSERT_EQ(write_state_stream(&in, StateWire::encode(rack)), kResultOk);
        test::FakeStream chunk(in.bytes());
        ASSERT_EQ(icomp->setState(&chunk), kResultOk);
    };
    auto restarts = [&] {
        edit->getParamNormalized(0);  // a host call on the interface thread delivers what is queued
        // Counts the latency notices since the handler was attached, so the result is a running
        // total and not the number for one step.
        int n = 0;
        for (const auto& call : handler.calls()) n += call.method == 3 && call.id == static_cast<std::uint32_t>(kLatencyChanged);
        return n;
    };
    // Loaded while inactive, the mode is simply in place when the component starts, so no restart
    // is requested.
    load(fx::PeakGuardMode::TruePeak);
    EXPECT_EQ(proc->getLatencySamples(), 384u);
    start();
    EXPECT_EQ(running(), 384u);
    EXPECT_EQ(restarts(), 0);

    struct Step {
        const char* what;
        std::function<void()> call;
        // What the chain runs straight after the call, before the host asks for the latency.
        std::uint32_t runs_before_asked;
        std::uint32_t latency;
        int restarts;
    };
    // The steps build on one another, and their restart counts are totals. Live while active
    // leaves 384 running until the latency is asked for. Restarting processing or reactivating
    // applies the mode without that question. Loading the mode already in use adds no request,
    // while true peak and back adds two, taking the total from 3 to 5 although the chain stays at
    // 0.
    const std::vector<Step> steps = {
        {"live state while active", [&] { load(fx::PeakGuardMode::Live); }, 384, 0, 1},
        {"true-peak state, then a processing restart",
         [&] {
             load(fx::PeakGuardMode::TruePeak);
             proc->setProcessing(0);
             proc->setProcessing(1);
         },
         384, 384, 2},
        {"live state, then a reactivation",
         [&] {
             load(fx::PeakGuardMode::Live);
             icomp->setActive(0);
             icomp->setActive(1);
             proc->setProcessing(1);
         },
         0, 0, 3},
        {"the same mode again", [&] { load(fx::PeakGuardMode::Live); }, 0, 0, 3},
        {"true peak, then back before anything asks",
         [&] {
             load(fx::PeakGuardMode::TruePeak);
             load(fx::PeakGuardMode::Live);
         },
         0, 0, 5},
    };
    for (const Step& step : steps) {
        step.call();
        // This has to be read before getLatencySamples(), because that call itself makes the chain
        // take a waiting mode.
        EXPECT_EQ(running(), step.runs_before_asked) << step.what;
        EXPECT_EQ(proc->getLatencySamples(), step.latency) << step.what;
        EXPECT_EQ(running(), step.latency) << step.what;
        EXPECT_EQ(restarts(), step.restarts) << step.what;
    }

    EXPECT_EQ(proc->getTailSamples(), kInfiniteTail);  // reverb on by default
    // Setting id 98 to zero takes the tail from infinite to none, so the tail follows the current
    // parameter values and not just the loaded state.
    ASSERT_EQ(edit->setParamNormalized(98, 0.0), kResultOk);
    EXPECT_EQ(proc->getTailSamples(), 0u);
    // The handler is a local of this test, while the component lives on until TearDown, so it has
    // to be detached before it goes out of scope.
    edit->setComponentHandler(nullptr);
}

// A host exports a reopened session after running the plug-in on silence for as long as its
// own start-up took (a pre-roll, a slow machine), cut into blocks of its choosing: the sound
// must come out as the rig renders it from rest, whatever the silence and the cuts.
TEST_F(ComponentFixture, ASessionExportsAsTheRigRendersItHoweverLongTheSilenceBefore) {
    auto rack = engine::RackState::make_default();
    // With the modules off, the level and the guard are what is left to shape the sound.
    for (auto& module : rack.modules) module.enabled = false;
    rack.master.peak_guard_enabled = true;
    // The left tone peaks at 0.125, about -18 dB. Raised by 12 dB it reaches about -6 dB, well
    // over the ceiling.
    rack.master.level_db = 12.0f;  // into the guard at -18 dB: limited all the time
    rack.master.guard.set_control(fx::peak_guard_ceiling_control, -18.0f);
    rack.master.guard.mode = fx::PeakGuardMode::TruePeak;

    constexpr std::size_t sound_frames = 12000;
    std::vector<float> sound_l(sound_frames), sound_r(sound_frames);
    for (std::size_t i = 0; i < sound_frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        // The channels differ in pitch, height and phase, so a swap of left and right cannot go
        // unnoticed.
        sound_l[i] = static_cast<float>(0.125 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        sound_r[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 660.0 * t + 1.0));
    }
    // The rig's render from rest, in whole blocks.
    auto chain = engine::PreparedChain::prepare(48000, rack);
    ASSERT_EQ(chain->latency_frames(), 384u);
    std::vector<float> want_l = sound_l, want_r = sound_r;
    // The chain delays by 384 frames, so as many zeros are added to push the end of the sound out.
    // That makes 12384 frames, or twelve blocks of 1024 and one of 96.
    want_l.resize(sound_frames + 384, 0.0f);
    want_r.resize(sound_frames + 384, 0.0f);
    for (std::size_t at = 0; at < want_l.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, want_l.size() - at);
        chain->process_block({want_l.data() + at, n}, {want_r.data() + at, n});
    }

    test::FakeStream in;
    ASSERT_EQ(write_state_stream(&in, StateWire::encode(rack)), kResultOk);
    struct Case {
        std::size_t silence;           // frames the host ran before the sound
        std::vector<int> sound_blocks;  // its first cuts of the sound, then 1024s
    };
    // The silences range from none to just over a second, and several lengths do not divide evenly
    // into blocks. For {112, {7, 1000}} the sound goes in as 7, 1000, eleven blocks of 1024 and a
    // last one of 113.
    const Case cases[] = {
        {0, {}}, {384, {384, 256}}, {368, {384, 272}}, {16, {}}, {112, {7, 1000}}, {5 * 1024 + 368, {384, 272}},
        {48000 + 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.silence << " silent frames first");
        // A new component for each case, so no chain state carries over from the one before. The
        // fixture's own component takes no part here.
        PluginComponent* plug = PluginComponent::create();
        auto* pc = static_cast<IComponent*>(plug);
        auto* pp = static_cast<IAudioProcessor*>(plug);
        test::FakeStream chunk(in.bytes());
        ASSERT_EQ(pc->setState(&chunk), kResultOk);
        ProcessSetup setup{kOffline, kSample32, 1024, 48000};
        ASSERT_EQ(pp->setupProcessing(setup), kResultOk);
        ASSERT_EQ(pc->setActive(1), kResultOk);
        ASSERT_EQ(pp->setProcessing(1), kResultOk);
        ASSERT_EQ(pp->getLatencySamples(), 384u);

        std::vector<float> got_l, got_r;
        // Runs one block and appends its output to the recording. Null pointers stand for silence,
        // which the zero-filled Block already holds.
        auto run = [&](const float* l, const float* r, int frames) {
            Block b(frames, 0.0f);
            if (l != nullptr) {
                std::copy_n(l, frames, b.in_l.begin());
                std::copy_n(r, frames, b.in_r.begin());
            }
            ASSERT_EQ(pp->process(b.data), kResultOk);
            got_l.insert(got_l.end(), b.out_l.begin(), b.out_l.end());
            got_r.insert(got_r.end(), b.out_r.begin(), b.out_r.end());
        };
        for (std::size_t done = 0; done < c.silence;) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, c.silence - done));
            run(nullptr, nullptr, n);
            done += static_cast<std::size_t>(n);
        }
        // Gets the same 384 zeros as the reference, so both recordings run to the same point of
        // the sound.
        std::vector<float> tail_l = sound_l, tail_r = sound_r;
        tail_l.resize(sound_frames + 384, 0.0f);
        tail_r.resize(sound_frames + 384, 0.0f);
        std::size_t at = 0;
        for (std::size_t k = 0; at < tail_l.size(); ++k) {
            // The listed cuts are used up first, then 1024 applies. The minimum below trims the
            // last block to what is left.
            const int cut = k < c.sound_blocks.size() ? c.sound_blocks[k] : 1024;
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cut), tail_l.size() - at));
            run(tail_l.data() + at, tail_r.data() + at, n);
            at += static_cast<std::size_t>(n);
        }
        float worst = 0.0f;
        for (std::size_t i = 0; i < want_l.size(); ++i) {
            // The recording starts with the silent frames, so the sound is found c.silence further
            // in. Both sides contain the 384 frames of delay, so no other shift is needed.
            worst = std::max({worst, std::fabs(got_l[c.silence + i] - want_l[i]), std::fabs(got_r[c.silence + i] - want_r[i])});
        }
        // Demands equality to the bit: a different position within the chain's internal blocks
        // would already show up as a small difference.
        EXPECT_EQ(worst, 0.0f);
        // Deactivates before dropping the last reference, the reverse of the start-up order.
        pc->setActive(0);
        pc->release();
    }
}

TEST_F(ComponentFixture, ParameterSurface) {
    EXPECT_EQ(edit->getParameterCount(), 273);  // the rack's 272, then the program change
    ParameterInfo info{};
    EXPECT_EQ(edit->getParameterInfo(114, info), kResultOk);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(edit->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(std::u16string(info.shortTitle), u"Noise Gate on");
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.unitId, 1);
    // 272, the program change, is the last valid index, so 273 is the first refused one.
    EXPECT_EQ(edit->getParameterInfo(273, info), kInvalidArgument);
    EXPECT_EQ(edit->getParameterInfo(-1, info), kInvalidArgument);
    // A host turns the defaults back into plain values: 0 dB and 120 BPM exactly.
    ASSERT_EQ(edit->getParameterInfo(111, info), kResultOk);
    EXPECT_EQ(edit->normalizedParamToPlain(111, info.defaultNormalizedValue), 0.0);
    ASSERT_EQ(edit->getParameterInfo(113, info), kResultOk);
    EXPECT_EQ(edit->normalizedParamToPlain(113, info.defaultNormalizedValue), 120.0);
    // The stored values must survive the same trip as the advertised defaults.
    EXPECT_EQ(edit->normalizedParamToPlain(111, edit->getParamNormalized(111)), 0.0);
    EXPECT_EQ(edit->normalizedParamToPlain(113, edit->getParamNormalized(113)), 120.0);
    // A host that keeps the value as float hands back 2/3 rounded to float.
    EXPECT_EQ(edit->normalizedParamToPlain(111, static_cast<float>(edit->getParamNormalized(111))), 0.0);
    // The float nearest to 80 / 220 is slightly too large, and plain arithmetic on it would give
    // about 120.000002. The conversion therefore has to settle on the exact value, and likewise on
    // 0 dB for the level.
    EXPECT_EQ(edit->normalizedParamToPlain(113, static_cast<float>(edit->getParamNormalized(113))), 120.0);

    String128 text{};
    EXPECT_EQ(edit->getParamStringByValue(113, 1.0, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"260 BPM");
    EXPECT_EQ(edit->getParamStringByValue(111, 0.75, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"+3.0 dB");
    // This is -0.01 dB, which one decimal place would otherwise show as a negative zero.
    EXPECT_EQ(edit->getParamStringByValue(111, (24.0 - 0.01) / 36.0, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"0.0 dB") << "a level that rounds to zero has no minus sign";
    EXPECT_EQ(edit->getParamStringByValue(114, 1.0, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"Bypassed");

    ParamValue v = -1.0;
    char16_t plus3[] = u"+3dB";
    EXPECT_EQ(edit->getParamValueByString(111, plus3, v), kResultOk);
    // 3 dB is (3 + 24) / 36 = 0.75. The text needs no space before its unit.
    EXPECT_DOUBLE_EQ(v, 0.75);
    // Blank text is readable but holds no value, so it gives kResultFalse. The malformed strings
    // below are refused as invalid arguments instead.
    char16_t empty[] = u"  ";
    EXPECT_EQ(edit->getParamValueByString(114, empty, v), kResultFalse);
    // No terminator within the 300 units, so the scan must stop at a limit of its own and not run
    // on through memory.
    std::vector<char16_t> unterminated(300, u'1');
    EXPECT_EQ(edit->getParamValueByString(111, unterminated.data(), v), kInvalidArgument);
    // A high surrogate has to be followed by a low one, and here a digit follows, so this is not
    // valid UTF-16.
    char16_t lone_surrogate[] = {0xD800, u'1', 0};
    EXPECT_EQ(edit->getParamValueByString(111, lone_surrogate, v), kInvalidArgument);

    EXPECT_DOUBLE_EQ(edit->normalizedParamToPlain(111, 0.5), -6.0);
    // A switch has no scale of its own, so its plain value equals the normalized one and is not
    // rounded to 0 or 1.
    EXPECT_DOUBLE_EQ(edit->normalizedParamToPlain(114, 0.7), 0.7);
    EXPECT_DOUBLE_EQ(edit->plainParamToNormalized(113, 150.0), 0.5);
    EXPECT_EQ(edit->setParamNormalized(273, 0.5), kInvalidArgument);
    EXPECT_EQ(edit->setParamNormalized(111, 0.5), kResultOk);
    EXPECT_FLOAT_EQ(static_cast<float>(edit->getParamNormalized(111)), 0.5f);
}

TEST(ParameterText, HostTextsParse) {
    // Finds a control by its unit instead of by a fixed index, so reordering a module's controls
    // does not break the checks below.
    auto find = [](ModuleKind kind, engine::ControlUnit unit) -> std::uint32_t {
        const auto& info = engine::module_kind_info(kind);
        for (std::size_t i = 0; i < info.controls.size(); ++i) {
            const auto* c = info.controls[i].continuous();
            if (c != nullptr && c->unit == unit) return *ParameterAddress::to_id(ParameterAddress::module_control(kind, i));
        }
        return 0;
    };
    const engine::ControlDescriptor* hz_found = nullptr;
    for (const auto& info : engine::module_catalogue()) {
        for (const auto& d : info.controls) {
            const auto* c = d.continuous();
            // The range has to contain both 2.5 and 2500. Otherwise clamping could hide whether
            // the prefix was applied.
            if (!hz_found && c && c->unit == engine::ControlUnit::Hertz && c->min < 2.5f && c->max > 2500.0f) hz_found = &d;
        }
    }
    ASSERT_NE(hz_found, nullptr);
    const auto& hz_d = *hz_found;
    // A comma works as the decimal sign, and letter case and spacing do not matter.
    EXPECT_EQ(parse_parameter_text(hz_d, "2,5khz"), 2500.0f);
    EXPECT_EQ(parse_parameter_text(hz_d, "2.5 kHz"), 2500.0f);
    // A bare k without Hz is not taken as a factor of a thousand, so the value stays 2.5.
    EXPECT_EQ(parse_parameter_text(hz_d, "2.5k"), hz_d.clamp(2.5f));
    EXPECT_EQ(parse_parameter_text(hz_d, "hz"), std::nullopt);

    const std::uint32_t pct = find(ModuleKind::Reverb, engine::ControlUnit::Percent);
    const auto& pct_d = engine::module_kind_info(ModuleKind::Reverb).controls[ParameterAddress::from_id(pct).index];
    // Percent controls hold fractions, so 75 % becomes 0.75.
    EXPECT_FLOAT_EQ(*parse_parameter_text(pct_d, "75 %"), pct_d.clamp(0.75f));

    // Switches accept words in either letter case, next to the plain numbers used by other
    // parameters.
    EXPECT_EQ(parse_host_text(114, "BYPASSED"), 1.0);
    EXPECT_EQ(parse_host_text(114, "no"), 0.0);
    EXPECT_EQ(parse_host_text(0, "On"), 1.0);
    EXPECT_EQ(parse_host_text(113, "120 BPM"), (120.0 - 40.0) / 220.0);
    EXPECT_EQ(parse_host_text(111, "loud"), std::nullopt);
    EXPECT_EQ(parse_host_text(300, "1"), std::nullopt);
    // 60 ms is the default release of the guard, so the typed text must come back to the default's
    // normalized value.
    EXPECT_NEAR(*parse_host_text(149, "60 ms"), parameter_default_normalized(149), 1e-6);
}

// Run under the thread sanitizer too.
TEST_F(ComponentFixture, ProcessWhileTheInterfaceThreadWorks) {
    start(48000, 256);
    std::atomic<bool> stop{false};
    // This thread does nothing but process blocks, while the test's own thread makes the interface
    // calls. The Block is local to it, so the component is what the two threads share.
    std::thread audio([&] {
        Block b(256);
        while (!stop) proc->process(b.data);
    });
    const auto chunk = StateWire::encode(engine::RackState::make_default());
    for (int i = 0; i < 40; ++i) {
        test::FakeStream out;
        icomp->getState(&out);
        test::FakeStream in(out.bytes());
        icomp->setState(&in);
        edit->setParamNormalized(111, (i % 10) / 10.0);
        // Even rounds deactivate and odd rounds activate, so blocks arrive in both states and
        // during the change between them.
        icomp->setActive(i % 2 == 0 ? 0 : 1);
    }
    stop = true;
    // The thread has to be finished before the final check and before TearDown releases the
    // component it uses.
    audio.join();
    // The last round has i = 39, so the level is set to 0.9, or 8.4 dB. The state reloaded earlier
    // in that round still held the previous 0.8, which the later call has to override.
    EXPECT_EQ(component->controls().current_rack().master.level_db, 0.9f * 36.0f - 24.0f);
}

}  // namespace
}  // namespace tv::plugin
