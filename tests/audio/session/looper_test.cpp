/*
 * Tests the audio looper by feeding it chunks of samples and checking the sound that comes back,
 * the loop memory and the published values. Rig joins a looper to a shared LooperControl: a test
 * stores a command or a level there, and the looper picks it up in a later process() call. A test
 * therefore has to run at least one frame after a command before it can see the effect. Playback
 * continues from wherever the previous run left the loop position, so the frame counts of earlier
 * runs decide which part of the loop a later check reads.
 */
#include "audio/session/looper.hpp"

#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using tv::audio::Looper;
using tv::audio::LooperCommand;
using tv::audio::LooperControl;
using tv::audio::LooperState;

struct Rig {
    explicit Rig(std::uint32_t rate = 48000) : control(std::make_shared<LooperControl>()), looper(rate, control) {
        // At level 1.0 the loop sounds at the values it was recorded with, so output and loop
        // memory can be compared without scaling.
        control->level.store(1.0f);
    }

    // Runs `frames` frames through the looper in chunks of at most `chunk`; the
    // input is source(i) on the left and -source(i) on the right.
    template <typename Source>
    std::vector<float> run(std::uint64_t frames, Source source, std::size_t chunk = 1024) {
        std::vector<float> out;
        out.reserve(frames);
        std::vector<float> left(chunk), right(chunk);
        for (std::uint64_t done = 0; done < frames;) {
            // The last chunk may be shorter: 2500 frames at chunk 1024 run as 1024, 1024 and 452.
            // chunk must be above 0, or done would never advance.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, frames - done));
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = source(done + i);
                // Opposite signs make a swapped or duplicated channel visible in the tests that
                // also read loop_right().
                right[i] = -left[i];
            }
            // process() overwrites both buffers with its output, so the input is written afresh
            // for every chunk and left holds the result that is collected below.
            looper.process(std::span(left).first(n), std::span(right).first(n));
            out.insert(out.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
            done += n;
        }
        return out;
    }
    std::vector<float> run_constant(std::uint64_t frames, float v, std::size_t chunk = 1024) {
        return run(frames, [v](std::uint64_t) { return v; }, chunk);
    }
    std::vector<float> silence(std::uint64_t frames) { return run_constant(frames, 0.0f); }
    // The control holds one pending command. Sending another before the next chunk replaces it.
    void command(LooperCommand c) { control->send(c); }
    // Records `frames` of the ramp, then closes the loop with play/stop.
    void record_take(std::uint64_t frames) {
        command(LooperCommand::RecordOverdub);
        run(frames, ramp);
        // The take is still open when this returns, because the next process() call is what
        // applies PlayStop.
        command(LooperCommand::PlayStop);
    }
    // Runs from -0.25 up to about 0.249 and repeats every 500 frames. It passes through about zero
    // at i = 250, so a check for a nonzero sample should use another index.
    static float ramp(std::uint64_t i) { return 0.001f * static_cast<float>(i % 500) - 0.25f; }

    // Must stay declared before looper: members are initialised in declaration order, and looper's
    // initialiser reads this pointer.
    std::shared_ptr<LooperControl> control;
    Looper looper;
};

// A looper takes over the memory of the one before it (a new session after a
// settings change): nothing of the old loop or its undo is heard in the new one.
TEST(Looper, ANewLooperHearsNothingOfTheOneBefore) {
    {
        Rig old;
        old.record_take(4800);
        old.command(LooperCommand::RecordOverdub);
        (void)old.run_constant(4800, 0.5f);
        // Makes sure there is something to leak. ramp(100) is -0.15 and the 192-frame fade scales
        // it by 100/192, which leaves about -0.078.
        ASSERT_NE(old.looper.loop_left()[100], 0.0f);
    }
    // The old rig went out of scope with the inner block, so it is already destroyed when this one
    // is built.
    Rig fresh;
    for (float v : fresh.looper.loop_left()) ASSERT_EQ(v, 0.0f);
    for (float v : fresh.looper.loop_right()) ASSERT_EQ(v, 0.0f);
    fresh.command(LooperCommand::Undo);
    // 9600 frames is twice the old 4800-frame loop, enough for an undo that brought it back to be
    // heard in full.
    for (float v : fresh.silence(9600)) ASSERT_EQ(v, 0.0f);
    for (float v : fresh.looper.loop_left()) ASSERT_EQ(v, 0.0f);
}

TEST(Looper, CapacityFollowsTheSampleRate) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t capacity;
    };
    // Capacity is 45 seconds of frames held between two bounds. 44100 * 45 gives 1984500; 96000 *
    // 45 would be 4320000 and is cut to 2160000; 4000 * 45 would be 180000 and is raised to
    // 360000.
    for (const Case c : {Case{44100, 1'984'500}, Case{48000, 2'160'000}, Case{96000, 2'160'000}, Case{4000, 360'000}}) {
        Looper looper(c.rate, std::make_shared<LooperControl>());
        EXPECT_EQ(looper.capacity(), c.capacity) << c.rate;
        EXPECT_EQ(looper.state(), LooperState::Idle);
        EXPECT_EQ(looper.layers(), 0);
    }
}

TEST(Looper, ClosingATakeDiscardsShortOnesAndFadesBothEnds) {
    struct Case {
        std::uint64_t frames;
        LooperState state;
        std::uint8_t layers;
        std::uint64_t fade;
    };
    // A take under 64 frames is dropped. From 64 on, the fade is an eighth of the take, rounded
    // down and at most 192 frames: 100 / 8 gives 12, and 48000 / 8 = 6000 is cut to 192.
    const Case cases[] = {
        {30, LooperState::Idle, 0, 0},
        {63, LooperState::Idle, 0, 0},
        {64, LooperState::Playing, 1, 8},
        {100, LooperState::Playing, 1, 12},
        {48000, LooperState::Playing, 1, 192},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.command(LooperCommand::RecordOverdub);
        rig.run_constant(c.frames, 1.0f);
        EXPECT_EQ(rig.looper.state(), LooperState::Recording);
        rig.command(LooperCommand::PlayStop);
        // One frame is enough, since a pending command is applied at the start of a chunk.
        rig.silence(1);
        EXPECT_EQ(rig.looper.state(), c.state) << c.frames;
        EXPECT_EQ(rig.looper.layers(), c.layers) << c.frames;
        EXPECT_EQ(rig.control->layers.load(), c.layers);
        if (c.fade == 0) {
            EXPECT_EQ(rig.looper.length(), 0u);
            continue;
        }
        ASSERT_EQ(rig.looper.length(), c.frames);
        const auto loop = rig.looper.loop_left();
        for (std::uint64_t j = 0; j < c.fade; ++j) {
            // The gain is 0 on the outermost sample and would reach 1 at j = fade, so the first
            // untouched samples are at index fade and frames - 1 - fade. The input was constant
            // 1.0, so the memory shows the gain itself.
            const float g = static_cast<float>(j) / static_cast<float>(c.fade);
            ASSERT_FLOAT_EQ(loop[j], g) << c.frames << " at " << j;
            ASSERT_FLOAT_EQ(loop[c.frames - 1 - j], g) << c.frames << " at end " << j;
            ASSERT_FLOAT_EQ(rig.looper.loop_right()[j], -g);
        }
        EXPECT_EQ(loop[c.fade], 1.0f);
        EXPECT_EQ(loop[c.frames - 1 - c.fade], 1.0f);
    }
}

TEST(Looper, ACommandThatClosesTheTakePlaysInTheSameChunk) {
    Rig rig;
    rig.command(LooperCommand::RecordOverdub);
    rig.run_constant(1000, 0.5f);
    rig.command(LooperCommand::RecordOverdub);
    // The 1000-frame take gets a 125-frame fade, so out[9] is about 0.5 * 9 / 125 = 0.036: small,
    // but no longer zero.
    const auto out = rig.silence(10);
    EXPECT_EQ(rig.looper.state(), LooperState::Playing);
    EXPECT_EQ(out[0], 0.0f);             // faded start
    EXPECT_GT(std::abs(out[9]), 0.0f);   // the loop is already sounding
    EXPECT_EQ(rig.looper.position(), 10u);
}

TEST(Looper, ReachingCapacityClosesTheLoopAndPlaysFromTheNextChunk) {
    Rig rig;
    rig.command(LooperCommand::RecordOverdub);
    const std::uint64_t capacity = rig.looper.capacity();
    ASSERT_EQ(capacity, 2'160'000u);
    rig.run_constant(capacity, 0.5f);
    // The last chunk fills the memory exactly, yet the state stays Recording, because a full loop
    // is noticed only when another chunk arrives.
    EXPECT_EQ(rig.looper.state(), LooperState::Recording);
    EXPECT_FLOAT_EQ(rig.control->progress.load(), 1.0f);
    EXPECT_FLOAT_EQ(rig.control->seconds.load(), 45.0f);

    // The next chunk finds the loop full: it closes it and passes the input unchanged.
    const auto closing = rig.run_constant(64, 0.25f);
    EXPECT_EQ(rig.looper.state(), LooperState::Playing);
    EXPECT_EQ(rig.looper.length(), capacity);
    for (float v : closing) ASSERT_EQ(v, 0.25f);

    // The closing chunk did not move the loop position, so this run starts at loop index 0, where
    // the fade gain is 0.
    const auto playing = rig.run_constant(400, 0.25f);
    EXPECT_FLOAT_EQ(playing[0], 0.25f);           // faded loop start adds nothing
    EXPECT_FLOAT_EQ(playing[399], 0.25f + 0.5f);  // past the 192-sample fade
}

TEST(Looper, UndoRestoresTheLoopAsItWasBeforeTheOverdub) {
    struct Case {
        const char* name;
        std::uint64_t overdub_frames;  // loop length is 20000
        std::size_t chunk;
    };
    // Each overdub starts at loop position 5000. 10000 frames end at 15000, while 25000 frames
    // wrap round and write positions 5000 to 9999 twice, so the snapshot has to keep the values
    // from before the first pass.
    const Case cases[] = {
        {"half the loop (the background copy completes the snapshot)", 10000, 1024},
        {"half the loop in odd chunks", 10000, 333},
        {"past a full loop", 25000, 1024},
        {"a short overdub: restored from the forward copy", 2000, 512},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.record_take(20000);
        rig.silence(5000);  // start the overdub away from the loop's start
        // Copied into vectors because loop_left() and loop_right() give a view of the looper's own
        // memory, which the overdub is about to change.
        const std::vector<float> before_left(rig.looper.loop_left().begin(), rig.looper.loop_left().begin() + 20000);
        const std::vector<float> before_right(rig.looper.loop_right().begin(), rig.looper.loop_right().begin() + 20000);

        rig.command(LooperCommand::RecordOverdub);
        rig.run(c.overdub_frames, [](std::uint64_t i) { return 0.3f * std::sin(0.01f * static_cast<float>(i)); },
                c.chunk);
        EXPECT_EQ(rig.looper.state(), LooperState::Overdubbing) << c.name;
        EXPECT_EQ(rig.looper.layers(), 2) << c.name;
        EXPECT_NE(std::vector<float>(rig.looper.loop_left().begin(), rig.looper.loop_left().begin() + 20000),
                  before_left)
            << c.name;

        rig.command(LooperCommand::Undo);
        rig.silence(1);
        EXPECT_EQ(rig.looper.state(), LooperState::Playing) << c.name;
        EXPECT_EQ(rig.looper.layers(), 1) << c.name;
        for (std::size_t i = 0; i < 20000; ++i) {
            // Compared exactly, not within a tolerance: undo has to put back the stored samples,
            // and subtracting the overdub again would leave rounding errors.
            ASSERT_EQ(rig.looper.loop_left()[i], before_left[i]) << c.name << " at " << i;
            ASSERT_EQ(rig.looper.loop_right()[i], before_right[i]) << c.name << " at " << i;
        }

        // Only one level of undo: a second one changes nothing.
        const std::vector<float> after(rig.looper.loop_left().begin(), rig.looper.loop_left().begin() + 20000);
        rig.command(LooperCommand::Undo);
        rig.silence(1);
        EXPECT_EQ(rig.looper.layers(), 1) << c.name;
        EXPECT_EQ(std::vector<float>(rig.looper.loop_left().begin(), rig.looper.loop_left().begin() + 20000), after)
            << c.name;
    }
}

TEST(Looper, UndoAndClearInTheOtherStates) {
    {
        Rig rig;  // undo while recording
        rig.command(LooperCommand::RecordOverdub);
        rig.run(3000, Rig::ramp);
        // Undo has no effect on an open take: recording goes on, and the 3000 and 1000 frames end
        // up in one take of 4000.
        rig.command(LooperCommand::Undo);
        rig.run(1000, Rig::ramp);
        EXPECT_EQ(rig.looper.state(), LooperState::Recording);
        EXPECT_EQ(rig.looper.layers(), 1);
        EXPECT_EQ(rig.looper.length(), 4000u);
    }
    {
        Rig rig;  // clear during overdub
        rig.record_take(8000);
        rig.command(LooperCommand::RecordOverdub);
        rig.run_constant(2000, 0.1f);
        const float kept = rig.looper.loop_left()[1000];
        rig.command(LooperCommand::Clear);
        // Clear takes effect before the chunk is mixed, so even the first of these frames comes
        // out as it went in.
        const auto out = rig.run_constant(500, 0.2f);
        EXPECT_EQ(rig.looper.state(), LooperState::Idle);
        EXPECT_EQ(rig.looper.layers(), 0);
        EXPECT_EQ(rig.looper.length(), 0u);
        EXPECT_EQ(rig.control->progress.load(), 0.0f);
        EXPECT_EQ(rig.control->seconds.load(), 0.0f);
        EXPECT_EQ(rig.looper.loop_left()[1000], kept);  // memory untouched, only forgotten
        for (float v : out) ASSERT_EQ(v, 0.2f);
        // Undo and play have nothing to act on now.
        rig.command(LooperCommand::Undo);
        rig.silence(1);
        rig.command(LooperCommand::PlayStop);
        rig.silence(1);
        EXPECT_EQ(rig.looper.state(), LooperState::Idle);
    }
}

TEST(Looper, CommandTableMovesBetweenStates) {
    Rig rig;
    // The steps share one rig, so each starts from the state and layer count the step before it
    // left. Inserting or reordering a step changes what the later ones must expect.
    struct Step {
        std::uint8_t command;
        LooperState state;
        std::uint8_t layers;
    };
    rig.command(LooperCommand::PlayStop);  // idle: nothing
    rig.silence(100);
    EXPECT_EQ(rig.looper.state(), LooperState::Idle);
    rig.command(LooperCommand::RecordOverdub);
    rig.run(2000, Rig::ramp);
    const Step steps[] = {
        {2, LooperState::Playing, 1},      // closes the take
        {1, LooperState::Overdubbing, 2},  // overdub
        {1, LooperState::Playing, 2},      // back to playing, layer kept
        {2, LooperState::Stopped, 2},
        {1, LooperState::Overdubbing, 3},  // overdub from stopped
        {2, LooperState::Stopped, 3},
        {2, LooperState::Playing, 3},
        {9, LooperState::Playing, 3},      // unknown code ignored
        {3, LooperState::Playing, 2},      // undo from playing keeps playing
        {4, LooperState::Idle, 0},
    };
    for (const Step& s : steps) {
        // Stores the raw code instead of calling send(), which allows a value such as 9 that is
        // not a LooperCommand.
        rig.control->command.store(s.command);
        rig.silence(700);
        EXPECT_EQ(rig.looper.state(), s.state) << int(s.command);
        EXPECT_EQ(rig.control->current_state(), s.state);
        EXPECT_EQ(rig.looper.layers(), s.layers) << int(s.command);
    }
}

TEST(Looper, TwoCommandsBeforeOneChunkApplyOnlyTheLater) {
    Rig rig;
    rig.record_take(2000);
    rig.silence(10);
    rig.command(LooperCommand::RecordOverdub);
    // Replaces the pending RecordOverdub. Had both been applied, the overdub would have added a
    // second layer.
    rig.command(LooperCommand::PlayStop);
    rig.silence(10);
    EXPECT_EQ(rig.looper.state(), LooperState::Stopped);
    EXPECT_EQ(rig.looper.layers(), 1);
    // 0 means no command is pending: the looper empties the slot when it takes the command, so it
    // is not applied again in the next chunk.
    EXPECT_EQ(rig.control->command.load(), 0);
}

TEST(Looper, PlaybackLevelIsClampedAndTheSumLimited) {
    struct Case {
        float level;
        float loop;
        float input;
        float out;
    };
    // The level is held between 0 and 1.5, with NaN treated as 0, and the output is loop * level +
    // input, limited to 1.8. The last row gives 0.4 * 0.5 + 0.1 = 0.3.
    const Case cases[] = {
        {2.0f, 0.5f, 0.0f, 0.75f},   // 2.0 acts as 1.5
        {1.0f, 1.0f, 1.0f, 1.8f},    // the sum is limited to 1.8
        {-1.0f, 0.5f, 0.1f, 0.1f},   // negative level mutes the loop
        {NAN, 0.5f, 0.1f, 0.1f},
        {0.5f, 0.4f, 0.1f, 0.3f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.command(LooperCommand::RecordOverdub);
        rig.run_constant(48000, c.loop);
        rig.command(LooperCommand::PlayStop);
        rig.silence(1000);  // past the fade-in
        rig.control->level.store(c.level);
        const auto out = rig.run_constant(100, c.input);
        EXPECT_FLOAT_EQ(out[50], c.out) << c.level;
    }
}

TEST(Looper, OverdubAddsTheLiveSignalAtFullLevelAndPlaysTheOldLayerAtTheLevel) {
    Rig rig;
    rig.command(LooperCommand::RecordOverdub);
    rig.run_constant(4800, 0.4f);
    rig.command(LooperCommand::PlayStop);
    rig.silence(1000);
    rig.control->level.store(0.5f);
    rig.command(LooperCommand::RecordOverdub);
    const auto out = rig.run_constant(100, 0.3f);
    // out[10] is loop position 1010, since 1000 frames have played before. The old layer is heard
    // at 0.4 * 0.5 = 0.2 and the live input adds 0.3.
    EXPECT_FLOAT_EQ(out[10], 0.4f * 0.5f + 0.3f);
    // The level shapes only what is heard. Memory keeps the old layer unscaled, 0.4 + 0.3 = 0.7,
    // so overdubbing at a low level does not make earlier layers quieter.
    EXPECT_FLOAT_EQ(rig.looper.loop_left()[1010], 0.4f + 0.3f);
    EXPECT_FLOAT_EQ(rig.looper.loop_right()[1010], -0.4f - 0.3f);
}

TEST(Looper, PublishesProgressAndSeconds) {
    Rig rig;
    rig.command(LooperCommand::RecordOverdub);
    rig.silence(24000);
    EXPECT_FLOAT_EQ(rig.control->seconds.load(), 0.5f);
    // While recording, progress is the share of the capacity in use.
    EXPECT_FLOAT_EQ(rig.control->progress.load(), 24000.0f / 2'160'000.0f);
    rig.command(LooperCommand::PlayStop);
    rig.silence(6000);
    // Once the take is closed, progress is the position within the loop: 6000 of 24000 frames.
    EXPECT_FLOAT_EQ(rig.control->progress.load(), 0.25f);
    EXPECT_EQ(rig.control->current_state(), LooperState::Playing);
}

TEST(Looper, ProcessingNeverAllocates) {
    Rig rig;
    // The rig and these buffers are built before the counter, which keeps their own allocations
    // out of the count.
    std::vector<float> left(1024, 0.2f), right(1024, -0.2f);
    tv::test::AllocationCounter counter;
    // Each entry runs 20 * 1024 = 20480 frames. The take is therefore 40960 frames long, the first
    // overdub covers it once and the second goes round twice before Undo and Clear.
    const LooperCommand sequence[] = {LooperCommand::RecordOverdub, LooperCommand::None, LooperCommand::PlayStop,
                                      LooperCommand::RecordOverdub, LooperCommand::None, LooperCommand::Undo,
                                      LooperCommand::RecordOverdub, LooperCommand::None, LooperCommand::None,
                                      LooperCommand::None,          LooperCommand::Undo, LooperCommand::Clear};
    for (LooperCommand c : sequence) {
        if (c != LooperCommand::None) rig.command(c);
        for (int k = 0; k < 20; ++k) rig.looper.process(left, right);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
