#include "audio/session/renderer.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using tv::audio::AudioRenderer;
using tv::audio::ImpulseHolder;
using tv::audio::ImpulseMailbox;
using tv::audio::LooperCommand;
using tv::audio::LooperControl;
using tv::audio::RackMailbox;
using tv::audio::RecorderFeed;
using tv::audio::RecorderShared;
using tv::audio::RedrawMeters;
using tv::audio::RedrawThrottle;
using tv::engine::ModuleKind;
using tv::engine::RackState;

// A rack that passes the input through untouched: no modules, no guard, 0 dB.
RackState plain_rack(float level_db = 0.0f) {
    RackState rack = RackState::make_default();
    rack.chain.len = 0;
    rack.master.peak_guard_enabled = false;
    rack.master.level_db = level_db;
    return rack;
}

RackState custom_cab_rack() {
    RackState rack = plain_rack();
    rack.chain = tv::engine::ChainOrder::from_kinds(std::vector<ModuleKind>{ModuleKind::Cab});
    auto& cab = rack.modules[static_cast<std::size_t>(ModuleKind::Cab)];
    cab.enabled = true;
    EXPECT_TRUE(cab.set_param(tv::engine::module_kind_info(ModuleKind::Cab), "model", 7.0f));
    return rack;
}

// The session's side of every connection, and a renderer built from the other.
struct Session {
    explicit Session(RackState rack = plain_rack(), std::uint32_t rate = 48000, bool with_wake = true,
                     std::unique_ptr<tv::engine::PreparedChain> prepared = nullptr, std::uint32_t prepared_rate = 0) {
        auto racks = RackMailbox::create(8);
        auto impulses = ImpulseMailbox::create(4);
        auto capture_ends = tv::audio::make_spsc_ring<float>(8192);
        auto tuner_ends = tv::audio::make_spsc_ring<float>(32768);
        capture_ring = tv::audio::SpscRing<float>::with_capacity(8192);
        tuner_ring = tv::audio::SpscRing<float>::with_capacity(32768);
        rack_publisher = std::make_unique<RackMailbox::Publisher>(std::move(racks.publisher));
        impulse_publisher = std::make_unique<ImpulseMailbox::Publisher>(std::move(impulses.publisher));
        tv::audio::WakeWindow wake;
        if (with_wake) wake = std::make_shared<const std::function<void()>>([count = wakes] { ++*count; });
        renderer = std::make_unique<AudioRenderer>(
            rate, tv::audio::RendererStartPackage{
                      .rack = rack,
                      .impulse = nullptr,
                      .rack_mailbox = std::move(racks.consumer),
                      .impulse_mailbox = std::move(impulses.consumer),
                      .capture = tv::audio::SpscConsumer<float>(capture_ring),
                      .tuner_tap = tv::audio::SpscProducer<float>(tuner_ring),
                      .bypass = bypass,
                      .riff_playing = riff_playing,
                      .riff_index = riff_index,
                      .looper_control = looper,
                      .recorder = RecorderFeed(recorder),
                      .wake_window = wake,
                      .input_flow = input_flow,
                      .output_queued = output_queued,
                      .prepared_chain = std::move(prepared),
                      .prepared_rate = prepared_rate,
                  });
    }

    void post_rack(const RackState& rack) { rack_publisher->replace(std::make_unique<RackState>(rack)); }
    void post_impulse(const std::vector<float>& ir) {
        impulse_publisher->replace(std::make_unique<ImpulseHolder>(ImpulseHolder{std::make_unique<tv::fx::Convolver>(ir, 128)}));
    }
    void capture(const std::vector<float>& samples) { capture_ring->push(samples); }
    std::vector<float> tuner_samples() {
        std::vector<float> out(tuner_ring->capacity());
        out.resize(tuner_ring->pop(out));
        return out;
    }
    // Renders `frames` in device blocks of `block`, returning the left channel.
    // Heap traffic inside render_output_block is added to audio_allocations and audio_frees.
    std::vector<float> render(std::size_t frames, std::size_t block = 256) {
        std::vector<float> out(frames);
        std::vector<float> right(block);
        for (std::size_t done = 0; done < frames; done += block) {
            const std::size_t n = std::min(block, frames - done);
            tv::test::AllocationCounter counter;
            tv::audio::render_output_block(*renderer, std::span(out).subspan(done, n), std::span(right).first(n));
            audio_allocations += counter.allocations();
            audio_frees += counter.frees();
        }
        return out;
    }

    std::shared_ptr<tv::audio::SpscRing<float>> capture_ring, tuner_ring;
    std::shared_ptr<tv::audio::InputFlowCounters> input_flow = std::make_shared<tv::audio::InputFlowCounters>();
    std::shared_ptr<std::atomic<std::int64_t>> output_queued = std::make_shared<std::atomic<std::int64_t>>(-1);
    std::unique_ptr<RackMailbox::Publisher> rack_publisher;
    std::unique_ptr<ImpulseMailbox::Publisher> impulse_publisher;
    std::shared_ptr<std::atomic<bool>> bypass = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> riff_playing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> riff_index = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<LooperControl> looper = std::make_shared<LooperControl>();
    std::shared_ptr<RecorderShared> recorder = std::make_shared<RecorderShared>();
    std::shared_ptr<int> wakes = std::make_shared<int>(0);
    std::unique_ptr<AudioRenderer> renderer;
    std::size_t audio_allocations = 0;
    std::size_t audio_frees = 0;
};

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.0004f * static_cast<float>(i % 1000) - 0.2f;
    return v;
}

TEST(Renderer, ALongDeviceBufferRunsInChunksOfAtMost1024) {
    Session s;
    s.recorder->armed.store(true);
    const std::vector<float> input = ramp(2500);
    s.capture(input);
    std::vector<float> left(2500, 9.0f), right(2500, 9.0f);
    tv::audio::render_output_block(*s.renderer, left, right);

    EXPECT_EQ(s.capture_ring->popped_count(), 2500u);
    EXPECT_EQ(s.tuner_samples(), input);  // every chunk's input, in order
    for (std::size_t i = 0; i < 2500; ++i) {
        ASSERT_EQ(left[i], input[i]) << i;
        ASSERT_EQ(right[i], input[i]) << i;
    }
    EXPECT_EQ(s.recorder->ring.pushed_count(), 5000u);
    // The throttle was asked once per chunk: 1024 (not due), 2048 (due at 1584), then 452.
    EXPECT_EQ(*s.wakes, 1);
    EXPECT_EQ(s.renderer->redraw_throttle().counter(), 452u);
}

// A settings change prepares the next chain ahead; a stream that runs at
// another rate than asked builds its own rather than run effects at the wrong rate.
TEST(Renderer, AChainPreparedAheadIsUsedOnlyAtItsOwnRate) {
    struct Case {
        std::uint32_t prepared_rate;
        bool used;
    };
    for (const Case c : {Case{48000, true}, Case{44100, false}}) {
        auto prepared = tv::engine::PreparedChain::prepare(c.prepared_rate, plain_rack());
        const tv::engine::PreparedChain* ahead = prepared.get();
        Session s(plain_rack(), 48000, true, std::move(prepared), c.prepared_rate);
        EXPECT_EQ(&s.renderer->chain() == ahead, c.used) << c.prepared_rate;
        EXPECT_EQ(s.renderer->chain().sample_rate(), 48000.0f) << c.prepared_rate;
    }
}

TEST(Renderer, UnequalBuffersRenderTheShorterAndZeroTheRest) {
    Session s;
    s.capture(std::vector<float>(512, 0.3f));
    std::vector<float> left(512, 9.0f), right(480, 9.0f);
    tv::audio::render_output_block(*s.renderer, left, right);
    for (std::size_t i = 0; i < 480; ++i) {
        ASSERT_EQ(left[i], 0.3f) << i;
        ASSERT_EQ(right[i], 0.3f) << i;
    }
    for (std::size_t i = 480; i < 512; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    EXPECT_EQ(s.capture_ring->popped_count(), 480u);
}

TEST(Renderer, InputThatComesLateIsCountedWhereTheSessionSeesIt) {
    Session s;
    s.capture(std::vector<float>(300, 0.3f));
    (void)s.render(512, 512);
    // A ring short by more than the source's edge was held up, though not empty.
    EXPECT_EQ(s.input_flow->starved_frames.load(), 212u);
    EXPECT_EQ(s.input_flow->skipped_frames.load(), 0u);
    EXPECT_EQ(s.input_flow->empty_pull_frames.load(), 0u);
    EXPECT_EQ(s.input_flow->held_up_pulls.load(), 1u);
    // A block that finds it empty is held up and empty.
    (void)s.render(512, 512);
    EXPECT_EQ(s.input_flow->starved_frames.load(), 724u);
    EXPECT_EQ(s.input_flow->empty_pull_frames.load(), 512u);
    EXPECT_EQ(s.input_flow->held_up_pulls.load(), 2u);
}

// An output device left with less than a block after a write ran dry: the
// server played silence that the ring now holds as delay. Each write is counted once.
TEST(Renderer, AnOutputThatRanDryIsCountedOncePerBlock) {
    struct Case {
        std::int64_t queued;  // the output's delay after its last write
        std::uint64_t expected;
    };
    for (const Case& c : {Case{-1, 0}, Case{700, 0}, Case{256, 0}, Case{255, 3}, Case{0, 3}}) {
        Session s;
        s.output_queued->store(c.queued);
        s.capture(std::vector<float>(2048, 0.1f));
        (void)s.render(768, 256);
        EXPECT_EQ(s.input_flow->output_dry_writes.load(), c.expected) << "queued " << c.queued;
    }
}

// The delay's parts as the session reads them: the ring's surplus over the
// block, the output's queue less the block it holds, and the block, as means
// over a quarter second; nothing before one has passed.
TEST(Renderer, ItMeasuresTheDelaysPartsOverAQuarterSecond) {
    struct Case {
        const char* what;
        std::size_t ring_before;  // samples waiting at each pull
        std::int64_t queued;      // the output's delay after its last write
        tv::audio::DelayFigures expected;
    };
    for (const Case& c : {Case{"steady", 1024, 700, {768, 444, 256, true}},
                          Case{"output cannot say", 1024, -1, {768, 0, 256, false}},
                          Case{"starved ring", 100, 300, {0, 44, 256, true}},
                          Case{"queue below the block", 256, 100, {0, 0, 256, true}}}) {
        Session s;
        s.output_queued->store(c.queued);
        s.capture(std::vector<float>(c.ring_before, 0.1f));
        std::size_t rendered = 0;
        for (; rendered + 256 <= 11776; rendered += 256) {
            (void)s.render(256, 256);
            if (c.ring_before >= 256) s.capture(std::vector<float>(256, 0.1f));
        }
        EXPECT_EQ(tv::audio::DelayMeter::unpack(s.input_flow->delay_word.load()), std::nullopt) << c.what;
        (void)s.render(256, 256);
        const auto figures = tv::audio::DelayMeter::unpack(s.input_flow->delay_word.load());
        ASSERT_TRUE(figures) << c.what;
        EXPECT_EQ(*figures, c.expected) << c.what << ": " << figures->capture_surplus << " + " << figures->output_queue
                                        << " + " << figures->block;
    }
}

TEST(Renderer, NoCaptureIsSilenceAndTheRiffFadesIn) {
    Session s;
    for (float v : s.render(4096)) ASSERT_EQ(v, 0.0f);

    // The same riff mixed into silence by hand is what the renderer plays.
    s.riff_index->store(1);
    s.riff_playing->store(true);
    tv::engine::LiveRiff reference(48000);
    std::vector<float> expected(48000, 0.0f);
    reference.mix_block(expected, true, 1);
    const auto out = s.render(48000);
    for (std::size_t i = 0; i < out.size(); i += 97) ASSERT_NEAR(out[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(out[0], expected[0]);
    float early = 0.0f, late = 0.0f;
    for (std::size_t i = 0; i < 480; ++i) early = std::max(early, std::abs(out[i]));
    for (std::size_t i = 24000; i < 48000; ++i) late = std::max(late, std::abs(out[i]));
    EXPECT_LT(early, 0.5f * late);
}

TEST(Renderer, OnlyTheNewestOfSeveralPostedRacksIsApplied) {
    Session s;
    const float levels[] = {-20.0f, -12.0f, -6.0f};
    std::vector<RackState> racks;
    for (float db : levels) racks.push_back(plain_rack(db));
    const RackState last = plain_rack(0.0f);
    s.capture(std::vector<float>(8000, 0.5f));
    std::size_t posting_frees = 0;
    {
        tv::test::AllocationCounter posting;
        for (const RackState& rack : racks) s.post_rack(rack);
        posting_frees = posting.frees();
    }
    EXPECT_EQ(posting_frees, 2u);  // the two racks replaced unseen
    const auto out = s.render(8000);
    EXPECT_NEAR(out.back(), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    EXPECT_EQ(s.audio_allocations, 0u);
    EXPECT_EQ(s.audio_frees, 0u);
    {
        tv::test::AllocationCounter posting;
        s.post_rack(last);
        posting_frees = posting.frees();
    }
    EXPECT_EQ(posting_frees, 1u);  // the applied one came back and is freed here
}

TEST(Renderer, ANewImpulseIsAudibleFromTheNextBlockAndTheOldOneIsFreedByThePoster) {
    Session s(custom_cab_rack());
    const auto peak = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (float x : v) p = std::max(p, std::abs(x));
        return p;
    };
    s.post_impulse({0.0f});  // a silent response
    s.capture(std::vector<float>(4096, 0.25f));
    EXPECT_EQ(peak(s.render(4096)), 0.0f);

    s.post_impulse({1.0f});
    s.capture(std::vector<float>(256, 0.25f));
    const auto next_block = s.render(256);
    EXPECT_EQ(s.audio_allocations, 0u);
    EXPECT_EQ(s.audio_frees, 0u);
    EXPECT_GT(peak(next_block), 0.01f);

    // The holder came back carrying the silent response's convolver; the next
    // post frees it (its buffers, the holder and the convolver object), beside
    // the empty holder of the first post.
    auto holder = std::make_unique<ImpulseHolder>(ImpulseHolder{std::make_unique<tv::fx::Convolver>(std::vector<float>{0.5f}, 128)});
    tv::test::AllocationCounter posting;
    s.impulse_publisher->replace(std::move(holder));
    EXPECT_GT(posting.frees(), 3u);
}

TEST(Renderer, ArmedRecorderGetsTwoSamplesPerFrame) {
    Session s;
    struct Step {
        bool armed;
        std::size_t frames;
        std::uint64_t total;
    };
    const Step steps[] = {{false, 1000, 0}, {true, 2500, 5000}, {true, 700, 6400}, {false, 300, 6400}, {true, 1, 6402}};
    for (const Step& step : steps) {
        s.recorder->armed.store(step.armed);
        std::vector<float> left(step.frames), right(step.frames);
        tv::audio::render_output_block(*s.renderer, left, right);
        EXPECT_EQ(s.recorder->ring.pushed_count(), step.total) << step.frames;
    }
    EXPECT_EQ(s.recorder->dropped_frames.load(), 0u);
}

TEST(Renderer, BypassAndTheLooperActOnTheRenderedSignal) {
    Session s(plain_rack(-6.0f));
    s.capture(std::vector<float>(4096, 0.5f));
    EXPECT_NEAR(s.render(4096).back(), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    s.bypass->store(true);
    s.capture(std::vector<float>(1024, 0.5f));
    EXPECT_EQ(s.render(1024).back(), 0.5f);

    s.looper->send(LooperCommand::RecordOverdub);
    s.render(4800);
    EXPECT_EQ(s.looper->current_state(), tv::audio::LooperState::Recording);
    EXPECT_EQ(s.renderer->looper().length(), 4800u);
}

TEST(Renderer, SilenceWakesTheWindowEvery12000FramesAt48kThenRests) {
    Session s;
    s.render(1920, 480);  // the first wake-up comes after the short interval
    EXPECT_EQ(*s.wakes, 1);
    s.render(48000, 480);
    EXPECT_EQ(*s.wakes, 1 + static_cast<int>(RedrawThrottle::silent_wakes_before_rest));
    s.render(480000, 480);  // ten seconds of silence ask for no frame
    EXPECT_EQ(*s.wakes, 1 + static_cast<int>(RedrawThrottle::silent_wakes_before_rest));
    // The first sound after the rest wakes the window with the block that carries it.
    s.capture(std::vector<float>(480, 0.5f));
    s.render(480, 480);
    EXPECT_EQ(*s.wakes, 2 + static_cast<int>(RedrawThrottle::silent_wakes_before_rest));
}

TEST(RedrawThrottle, IntervalsFollowTheRate) {
    struct Case {
        std::uint32_t rate, changed, unchanged;
    };
    for (const Case c : {Case{48000, 1584, 12000}, Case{44100, 1452, 11000}, Case{96000, 3168, 24000}, Case{999, 1, 1}}) {
        RedrawThrottle t(c.rate);
        EXPECT_EQ(t.changed_interval(), c.changed) << c.rate;
        EXPECT_EQ(t.unchanged_interval(), c.unchanged) << c.rate;
    }
}

// Frames from the last wake-up until the next one when the meters change from
// `before` to `after` right after that wake-up.
std::uint32_t frames_to_next_wake(const RedrawMeters& before, const RedrawMeters& after) {
    RedrawThrottle t(48000);
    std::uint32_t guard = 0;
    while (!t.due(before, 16) && ++guard < 10000) {
    }
    for (std::uint32_t frames = 16; frames <= 20000; frames += 16) {
        if (t.due(after, 16)) return frames;
    }
    return 0;
}

TEST(RedrawThrottle, AHalfDecibelStepOrAClipChangeWakesWithinTheShortInterval) {
    const RedrawMeters base{-20.0f, -18.0f, -17.0f, 3.0f, false};
    struct Case {
        const char* name;
        RedrawMeters after;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {"steady", base, 12000},
        {"below a step", {-20.2f, -18.0f, -17.0f, 3.0f, false}, 12000},
        {"input +0.5 dB", {-19.5f, -18.0f, -17.0f, 3.0f, false}, 1584},
        {"output -0.5 dB", {-20.0f, -18.5f, -17.0f, 3.0f, false}, 1584},
        {"peak", {-20.0f, -18.0f, -16.5f, 3.0f, false}, 1584},
        {"reduction", {-20.0f, -18.0f, -17.0f, 3.5f, false}, 1584},
        {"clip", {-20.0f, -18.0f, -17.0f, 3.0f, true}, 1584},
        {"NaN reads as 0", {-20.0f, -18.0f, -17.0f, NAN, false}, 1584},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_to_next_wake(base, c.after), c.frames) << c.name;

    // A change late in a steady stretch wakes on the very next call.
    RedrawThrottle t(48000);
    while (!t.due(base, 16)) {
    }
    for (int i = 0; i < 200; ++i) ASSERT_FALSE(t.due(base, 16));
    EXPECT_TRUE(t.due(cases[2].after, 16));
}

TEST(RedrawThrottle, OnlyStillSilenceRests) {
    const RedrawMeters silence{};
    struct Case {
        const char* name;
        RedrawMeters still;
        bool rests;
    };
    const Case cases[] = {
        {"silence", silence, true},
        {"below the floor", {-90.0f, -75.0f, -60.2f, 0.1f, false}, true},
        {"a steady hum", {-40.0f, -60.0f, -60.0f, 0.0f, false}, false},
        {"a steady output", {-60.0f, -30.0f, -30.0f, 0.0f, false}, false},
        {"held gain reduction", {-60.0f, -60.0f, -60.0f, 2.0f, false}, false},
        {"a clip shown", {-60.0f, -60.0f, -60.0f, 0.0f, true}, false},
    };
    for (const Case& c : cases) {
        RedrawThrottle t(48000);
        int wakes = 0;
        for (std::uint32_t frames = 0; frames < 48000 * 5; frames += 480) wakes += t.due(c.still, 480) ? 1 : 0;
        // The first wake, then one every 250 ms (a steady level) or only the first few.
        EXPECT_EQ(wakes, c.rests ? 1 + static_cast<int>(RedrawThrottle::silent_wakes_before_rest) : 20) << c.name;
        EXPECT_EQ(t.resting(), c.rests) << c.name;
    }

    // Moving meters after the rest wake at once, then every 33 ms while they move.
    RedrawThrottle t(48000);
    for (int i = 0; i < 1000; ++i) (void)t.due(silence, 480);
    ASSERT_TRUE(t.resting());
    float level = -30.0f;
    ASSERT_TRUE(t.due({level, level, level, 0.0f, false}, 16));
    std::uint32_t since = 0;
    for (int i = 0; i < 300; ++i) {
        level += 0.01f;  // one half-decibel step every 800 frames
        since += 16;
        if (t.due({level, level, level, 0.0f, false}, 16)) {
            EXPECT_EQ(since, 1584u);
            since = 0;
        }
    }
    EXPECT_FALSE(t.resting());
}

TEST(RedrawThrottle, QuantisingSaturatesAndCountsSaturate) {
    RedrawThrottle t(48000);
    const RedrawMeters huge{1e30f, -INFINITY, 0.0f, 0.0f, false};
    EXPECT_TRUE(t.due(huge, 0xFFFFFFFFu));
    EXPECT_TRUE(t.due(huge, 0xFFFFFFFFu));  // saturated counter, no wrap to a small value
    const RedrawMeters huger{3e30f, -1e30f, 0.0f, 0.0f, false};
    EXPECT_FALSE(t.due(huger, 1));  // both saturate to the same steps: unchanged
}

TEST(Renderer, RenderingAllocatesAndFreesNothing) {
    Session s(custom_cab_rack());
    s.recorder->armed.store(true);
    std::vector<float> left(1024), right(1024);
    const std::vector<float> input = ramp(1024);
    const LooperCommand sequence[] = {LooperCommand::RecordOverdub, LooperCommand::None, LooperCommand::PlayStop,
                                      LooperCommand::RecordOverdub, LooperCommand::None, LooperCommand::Undo,
                                      LooperCommand::RecordOverdub, LooperCommand::Clear};
    std::size_t allocations = 0, frees = 0;
    for (LooperCommand c : sequence) {
        // Every step also takes a rack and an impulse, posted outside the counter.
        s.post_rack(custom_cab_rack());
        s.post_impulse(std::vector<float>(300, 0.01f));
        if (c != LooperCommand::None) s.looper->send(c);
        s.riff_playing->store(c == LooperCommand::RecordOverdub);
        tv::test::AllocationCounter counter;
        for (int k = 0; k < 12; ++k) {
            s.capture_ring->push(input);
            tv::audio::render_output_block(*s.renderer, left, right);
        }
        allocations += counter.allocations();
        frees += counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_GT(*s.wakes, 0);
}

}  // namespace
