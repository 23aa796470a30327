#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/session/capture.hpp"
#include "audio/session/input_backlog.hpp"

namespace tv::audio {
namespace {

// A capture side that delivers `block` samples of a running signal per call.
struct Source {
    SpscEnds<float> ring = make_spsc_ring<float>(8192);
    std::uint64_t next = 0;
    float (*signal)(std::uint64_t) = nullptr;

    void deliver(std::size_t count) {
        std::vector<float> block(count);
        for (float& s : block) s = signal(next++);
        ASSERT_EQ(ring.producer.push(block), count);
    }
    // As capture does: a full ring drops the newest input.
    void offer(std::size_t count) {
        std::vector<float> block(count);
        for (float& s : block) s = signal(next++);
        (void)ring.producer.push(block);
    }
};

float counting(std::uint64_t i) { return float(i); }
float tone(std::uint64_t i) { return float(std::sin(2.0 * M_PI * 220.0 * double(i) / 48000.0)); }

TEST(InputBacklog, ASteadyOrJitteryFeedPassesUntouched) {
    struct Case {
        const char* name;
        std::size_t block;       // output block
        std::size_t burst;       // capture delivers this much every `every` blocks
        std::size_t every;
        std::size_t head_start;  // samples waiting before the first block
    };
    const Case cases[] = {
        {"steady with a small cushion", 256, 256, 1, 300},
        {"capture in bursts of four blocks", 128, 512, 4, 0},
        {"64-frame blocks, 128-frame capture", 64, 128, 2, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        source.deliver(c.head_start);
        std::vector<float> out(c.block);
        std::uint64_t expected = 0;
        for (int call = 0; call < 48000 * 3 / int(c.block); ++call) {
            if (call % int(c.every) == 0) source.deliver(c.burst);
            ASSERT_EQ(backlog.pull(source.ring.consumer, out), c.block);
            for (float s : out) ASSERT_EQ(s, float(expected++));
        }
        EXPECT_EQ(backlog.skipped_frames(), 0u);
    }
}

// Capture delivers one block per block on the output's clock, `phase` frames
// after the output's pull, every `late_every`-th of them `late` frames later
// still; the first delivery, `first_blocks` long, comes `silent_start` blocks
// after the output began pulling.
struct PhasedFeed {
    const char* name;
    std::size_t block, phase, late;
    int late_every, silent_start, first_blocks;
};

struct PhasedRun {
    std::uint64_t short_pulls = 0;
    std::uint64_t skipped = 0;
};

PhasedRun run_phased(const PhasedFeed& feed, int blocks) {
    Source source{.signal = counting};
    InputBacklog backlog(48000);
    std::vector<float> out(feed.block);
    PhasedRun run;
    int delivered = 0;
    for (int k = 0; k < blocks; ++k) {
        const std::uint64_t now = std::uint64_t(k) * feed.block;
        for (;;) {
            const bool is_late = delivered > 0 && delivered % feed.late_every == 0;
            const std::uint64_t due =
                std::uint64_t(delivered + feed.silent_start) * feed.block + feed.phase + (is_late ? feed.late : 0);
            if (due > now) break;
            source.deliver(feed.block * (delivered == 0 ? feed.first_blocks : 1));
            delivered += delivered == 0 ? feed.first_blocks : 1;
        }
        if (backlog.pull(source.ring.consumer, out) < feed.block && delivered > 0) ++run.short_pulls;
    }
    run.skipped = backlog.skipped_frames();
    return run;
}

TEST(InputBacklog, ALateSourceOrALateStartIsNotCutBackIntoStarvation) {
    // Ten seconds of each; at most the first late delivery may starve the ring
    // (its block of silence becomes the cushion), and nothing is cut after it.
    const PhasedFeed feeds[] = {
        {"late by 300 every 60 blocks", 512, 500, 300, 60, 0, 1},
        {"late by 300 every 7 blocks", 512, 500, 300, 7, 0, 1},
        {"first sample after half a second, two blocks at once", 512, 256, 0, 1 << 30, 47, 2},
        {"a late start and a late source", 512, 400, 200, 40, 47, 2},
        {"256-frame blocks late by 200 every 30", 256, 200, 200, 30, 10, 1},
    };
    for (const PhasedFeed& feed : feeds) {
        SCOPED_TRACE(feed.name);
        const PhasedRun run = run_phased(feed, int(48000 * 10 / feed.block));
        EXPECT_LE(run.short_pulls, 1u);
        EXPECT_EQ(run.skipped, 0u);
    }
}

TEST(InputBacklog, AStallsBacklogIsCutBackUnderACrossfadeWithinASecond) {
    Source source{.signal = tone};
    InputBacklog backlog(48000);
    const std::size_t block = 256;
    std::vector<float> out(block);
    std::vector<float> played;
    source.deliver(block + 64);
    for (int call = 0; call < 48000 * 2 / int(block); ++call) {
        source.deliver(block);
        backlog.pull(source.ring.consumer, out);
        played.insert(played.end(), out.begin(), out.end());
    }
    const std::uint64_t before = source.ring.consumer.readable();
    // The output side stalls for 150 ms while the capture keeps coming.
    source.deliver(7200);
    int calls_until_back = -1;
    for (int call = 0; call < 48000 * 2 / int(block); ++call) {
        source.deliver(block);
        ASSERT_EQ(backlog.pull(source.ring.consumer, out), block);
        played.insert(played.end(), out.begin(), out.end());
        if (calls_until_back < 0 && source.ring.consumer.readable() <= before + block) calls_until_back = call;
    }
    ASSERT_GE(calls_until_back, 0) << "the backlog never came down";
    std::printf("capture backlog: %llu frames before a 150 ms stall, %llu after it, back to %llu within %.2f s\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(before + 7200),
                static_cast<unsigned long long>(source.ring.consumer.readable()), double(calls_until_back) * block / 48000.0);
    EXPECT_LE(double(calls_until_back) * block / 48000.0, 1.0);
    EXPECT_GE(backlog.skipped_frames(), 7000u);
    EXPECT_LE(source.ring.consumer.readable(), before + block);
    // No click: a 220 Hz tone changes by at most 0.029 per sample; the fade adds
    // at most 2/64 to that.
    float largest_step = 0.0f;
    for (std::size_t i = 1; i < played.size(); ++i) largest_step = std::max(largest_step, std::abs(played[i] - played[i - 1]));
    EXPECT_LT(largest_step, 0.029f + 2.0f / 64.0f);
}

// After a stall's burst is cut, the delay can step up again by a block (an
// output that underran restarts with a full buffer while the input flows on).
// Such a step is cut back to the level from before the stall, as long as the
// sum with what the output device holds rose as well; a queue that only moved
// from the output into the ring, or grew in the output alone, is left alone.
TEST(InputBacklog, ADelayThatCreepsBackIsCutToItsLevelBeforeTheStall) {
    struct Case {
        const char* name;
        std::size_t ring_step;       // extra input delivered once, two seconds after the stall
        long downstream_step;        // change of the output's queue at the same time
        bool cut;
    };
    const Case cases[] = {
        {"a block more in the ring", 256, 0, true},
        {"a block moved from the output into the ring", 256, -256, false},
        {"the output alone holds more", 0, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = tone};
        InputBacklog backlog(48000);
        const std::size_t block = 256;
        std::vector<float> out(block);
        std::uint64_t downstream = 700;
        auto play = [&](double seconds) {
            for (int call = 0; call < int(seconds * 48000) / int(block); ++call) {
                source.deliver(block);
                ASSERT_EQ(backlog.pull(source.ring.consumer, out, downstream), block);
            }
        };
        source.deliver(block + 64);
        play(3.0);
        const std::uint64_t before = source.ring.consumer.readable();
        source.deliver(7200);
        play(2.0);
        ASSERT_LE(source.ring.consumer.readable(), before) << "the stall's burst was not cut";
        const std::uint64_t cut_by_the_stall = backlog.skipped_frames();
        source.deliver(c.ring_step);
        downstream = std::uint64_t(long(downstream) + c.downstream_step);
        play(1.5);
        std::printf("%s: %llu frames waiting before the stall, %llu 1.5 s after the step, %llu cut for it\n", c.name,
                    static_cast<unsigned long long>(before),
                    static_cast<unsigned long long>(source.ring.consumer.readable()),
                    static_cast<unsigned long long>(backlog.skipped_frames() - cut_by_the_stall));
        if (c.cut) {
            EXPECT_EQ(source.ring.consumer.readable(), before);
            EXPECT_EQ(backlog.skipped_frames() - cut_by_the_stall, c.ring_step);
        } else {
            EXPECT_EQ(backlog.skipped_frames(), cut_by_the_stall);
        }
        EXPECT_EQ(backlog.starved_frames(), 0u);
    }
}

// The delay of each pull around a stall, told by the samples: the middle of
// the ones before it, and the farthest any is from that from a second after.
struct StallDelay {
    std::uint64_t stall_at;
    std::vector<std::uint64_t> early;
    std::uint64_t before = 0, worst_after = 0, starved_before = 0;

    void note(std::uint64_t now, std::uint64_t delay, const InputBacklog& backlog) {
        if (now < stall_at) early.push_back(delay);
        if (now >= stall_at && before == 0) {
            before = early[early.size() / 2];
            starved_before = backlog.starved_frames();
        }
        if (now >= stall_at + 48000) worst_after = std::max(worst_after, delay > before ? delay - before : before - delay);
    }
    void print(const char* name) const {
        std::printf("%s: delay %llu frames before the stall, at most %llu off it from a second after\n", name,
                    static_cast<unsigned long long>(before), static_cast<unsigned long long>(worst_after));
    }
};

// After a stall the output's requests can come at another phase of the
// input's deliveries (the server's output stream restarted, say): a sample
// then waits in the ring up to a block longer or shorter than before, though
// the ring holds as much at each request, until the phase moves across a
// delivery and the ring's level jumps by a whole block. What the ring holds
// plus the age of its newest sample follows the wait without jumps. The
// delay is told by the samples themselves: the time of the request on the
// output's clock less the time at which its first sample was taken.
struct PhaseShift {
    const char* name;
    std::int64_t shift;  // frames the requests come later after the stall
};

TEST(InputBacklog, ARequestPhaseThatMovesWithAStallDoesNotMoveTheDelay) {
    const PhaseShift cases[] = {{"requests 200 frames later", 200}, {"requests 200 frames earlier", -200},
                                {"requests 120 frames later", 120}, {"requests 40 frames earlier", -40}};
    constexpr std::uint64_t kBlock = 256, kLate = 100;  // a block is delivered kLate after its last sample
    constexpr std::uint64_t kStallAt = 3 * 48000, kStall = 7200;
    for (const PhaseShift& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        source.deliver(300);  // a cushion; these samples were taken before the clocks start
        std::vector<float> out(kBlock);
        std::uint64_t block = 0, arrived = 0;
        StallDelay watch{kStallAt};
        const std::uint64_t resume = kStallAt + kStall + std::uint64_t(std::int64_t(kBlock) + c.shift);
        for (std::uint64_t now = 0; now < 12 * 48000; now += kBlock) {
            if (now >= kStallAt && now < resume) now = resume;  // the server stalls both ways
            for (;;) {
                const std::uint64_t taken = (block + 1) * kBlock;  // its last sample, on the input's clock
                std::uint64_t due = taken + kLate;
                if (taken >= kStallAt && taken < kStallAt + kStall) due = std::max(due, kStallAt + kStall);
                if (due > now) break;
                source.deliver(kBlock);
                arrived = due;
                ++block;
            }
            const std::uint64_t age = std::min(now - std::min(arrived, now), kBlock);
            if (backlog.pull(source.ring.consumer, out, 0, age) < kBlock || now < 48000) continue;
            // Sample s was taken at s - 300 on the input's clock; past any crossfade.
            watch.note(now, now + (kBlock - 1) + 300 - std::uint64_t(out[kBlock - 1]), backlog);
        }
        watch.print(c.name);
        EXPECT_GT(backlog.skipped_frames(), kStall - 2 * kBlock) << "the stall's burst was not cut";
        EXPECT_LE(watch.worst_after, InputBacklog::kFadeFrames);
        EXPECT_EQ(backlog.starved_frames(), watch.starved_before) << "starved after the stall";
    }
}

// A delivery that comes long after the one before was held up: beyond both
// four deliveries and the server's usual cadence of about 10 ms.
TEST(InputArrival, ADeliveryFarPastTheServersCadenceCountsAsLate) {
    struct Case {
        std::uint32_t frames;
        std::int64_t gap_ms;
        std::uint64_t late;
    };
    for (const Case& c : {Case{256, 11, 0}, Case{256, 19, 0}, Case{256, 25, 1}, Case{128, 15, 0}, Case{1024, 60, 0},
                          Case{1024, 90, 1}}) {
        InputArrival arrival;
        arrival.stamp(c.frames, 48000, 1000000000);
        arrival.stamp(c.frames, 48000, 1000000000 + c.gap_ms * 1000000);
        EXPECT_EQ(arrival.late.load(), c.late) << c.frames << " frames after " << c.gap_ms << " ms";
    }
}

// The server hands the input over in uneven chunks: two periods at once, now
// and then a few frames of them held back and sent on their own a little
// later. Stamped with the time each chunk came, the newest sample looks
// younger than it is by an amount that depends on where the output's pulls
// fall between chunks; a stall that moves that phase would then leave the
// delay up to a period away from where it was. Stamped as the source's clock
// tells it (`InputArrival`), the ring's level plus the age follows the wait.
TEST(InputBacklog, UnevenChunksFromTheServerDoNotMoveTheDelayAfterAStall) {
    const PhaseShift cases[] = {{"requests 200 frames later", 200}, {"requests 200 frames earlier", -200},
                                {"requests 100 frames later", 100}, {"requests 60 frames earlier", -60}};
    constexpr std::uint64_t kBlock = 256, kChunk = 512, kLate = 40, kHeld = 3, kHeldFor = 120;
    constexpr std::uint64_t kStallAt = 3 * 48000, kStall = 7200;
    const auto ns = [](std::uint64_t frames) { return std::int64_t(frames * 1000000000ull / 48000); };
    for (const PhaseShift& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        InputArrival arrival;
        source.deliver(300);  // a cushion; these samples were taken before the clocks start
        std::vector<float> out(kBlock);
        std::uint64_t chunk = 0;
        bool held = false;  // the last chunk's held-back frames are still to come
        StallDelay watch{kStallAt};
        const std::uint64_t resume = kStallAt + kStall + std::uint64_t(std::int64_t(kBlock) + c.shift);
        auto deliver = [&](std::uint64_t frames, std::uint64_t at) {
            source.deliver(frames);
            arrival.stamp(std::uint32_t(frames), 48000, ns(at));
        };
        for (std::uint64_t now = 0; now < 12 * 48000; now += kBlock) {
            if (now >= kStallAt && now < resume) now = resume;  // the server stalls both ways
            for (;;) {
                const std::uint64_t taken = (chunk + 1) * kChunk;  // its last sample, on the input's clock
                std::uint64_t due = taken + kLate;
                if (held) due = std::min(due, taken - kChunk + kLate + kHeldFor);
                if (due >= kStallAt && due < kStallAt + kStall) due = kStallAt + kStall;
                if (due > now) break;
                if (held) {
                    deliver(kHeld, due);
                    held = false;
                    continue;
                }
                held = chunk % 2 == 1;
                deliver(kChunk - (held ? kHeld : 0), due);
                ++chunk;
            }
            const std::uint64_t age = arrival.age_frames(ns(now), 48000);
            if (backlog.pull(source.ring.consumer, out, 0, age) < kBlock || now < 48000) continue;
            // Sample s was taken at s - 300 on the input's clock; past any crossfade.
            watch.note(now, now + (kBlock - 1) + 300 - std::uint64_t(out[kBlock - 1]), backlog);
        }
        watch.print(c.name);
        EXPECT_GT(backlog.skipped_frames(), kStall - 2 * kChunk) << "the stall's burst was not cut";
        EXPECT_LE(watch.worst_after, InputBacklog::kFadeFrames / 2);
        EXPECT_EQ(backlog.starved_frames(), watch.starved_before) << "starved after the stall";
    }
}

// A stall seen from the ring: the input stops first and the output plays on
// into silence for a while (the server's buffer still had room), then both
// stop; on resuming, the input held back comes at once. The silence was the
// stall's, not a cushion too thin, and a burst that fills the ring loses its
// newest input and shows a capped level: either way the delay goes back to
// where it was before the stall. An output held up in the seconds before (a
// busy machine) swings the ring as far as the burst will, and catches up: such
// swings must not pass for the source's, which the burst has to rise above.
// After the cut an output that underran can restart with its buffer full,
// missing pulls while the input flows on: that step is cut within 100 ms, or
// within a few pulls when the output's xrun is told.
// The wait is told by the samples themselves.
TEST(InputBacklog, AStallThatStarvesOrOverfillsTheRingIsCutBackToTheDelayBefore) {
    struct Case {
        const char* name;
        std::uint64_t starve;   // frames the output pulls after the input stopped
        std::uint64_t stall;    // frames both stand still
        std::uint64_t held_up;  // frames the output's pulls came late, 2 s and 1 s before the stall
        std::uint64_t restart;        // frames of pulls the output misses ...
        std::uint64_t restart_after;  // ... this long after the first cut
        bool told;                    // the output's xrun is told as it restarts
        std::uint64_t fuller = 0;     // frames the output's queue comes back fuller by, until it drains 0.6 s on
    };
    const Case cases[] = {{"the output plays 900 frames on", 900, 7200, 0, 0, 0, false},
                          {"a stall that overfills the ring", 0, 7900, 0, 0, 0, false},
                          {"both", 900, 7900, 0, 0, 0, false},
                          {"the output held up twice before as long as the stall", 0, 7200, 7200, 0, 0, false},
                          {"held up twice, then starved and overfilled", 900, 7900, 7200, 0, 0, false},
                          {"the output restarts 60 ms late just after the cut", 0, 7900, 0, 2880, 1440, false},
                          {"starved, then a restart of 20 ms", 900, 7200, 0, 960, 1440, false},
                          {"a restart three seconds after the cut", 0, 7200, 0, 2880, 3 * 48000, false},
                          {"a restart three seconds after, its xrun told", 0, 7200, 0, 2880, 3 * 48000, true},
                          {"the output's queue comes back a block fuller", 0, 7200, 0, 0, 0, false, 256},
                          {"held up twice, then the output's queue comes back fuller", 0, 7200, 7200, 0, 0, false, 256}};
    constexpr std::uint64_t kBlock = 256, kStallAt = 3 * 48000 + 100, kCushion = 700, kQueued = 700;
    const auto ns = [](std::uint64_t frames) { return std::int64_t(frames * 1000000000ull / 48000); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        InputArrival arrival;
        source.deliver(kCushion);  // taken before the clocks start
        std::vector<float> out(kBlock);
        std::uint64_t taken = 0, worst_after = 0, before = 0, above = 0, longest_above = 0;
        std::optional<std::uint64_t> at_one_second;
        // On the output's clock: the input stops at the stall and the pulls
        // `starve` frames later; both resume after `stall`, the input with all
        // it held back.
        const std::uint64_t resume = kStallAt + c.starve + c.stall;
        // The pulls due in a hold-up all come at its end, after the input of it.
        const std::uint64_t held_at[] = {kStallAt - 2 * 48000, kStallAt - 48000};
        std::optional<std::uint64_t> restart_at;
        for (std::uint64_t now = 0; now < 8 * 48000; now += kBlock) {
            if (now >= kStallAt + c.starve && now < resume) now = resume;
            if (!restart_at && backlog.skipped_frames() > 0) restart_at = now + c.restart_after;
            if (restart_at && now >= *restart_at && now < *restart_at + c.restart) {
                if (c.told) backlog.note_output_restart();
                now = *restart_at + c.restart;
            }
            std::uint64_t seen = now;
            for (const std::uint64_t at : held_at)
                if (now >= at && now < at + c.held_up) seen = at + c.held_up;
            while (taken + kBlock <= seen && (seen < kStallAt || now >= resume)) {
                source.offer(kBlock);
                taken += kBlock;
                arrival.stamp(std::uint32_t(kBlock), 48000, ns(std::max(taken, now < resume ? taken : resume)));
            }
            // A fuller queue is heard that much later; as it drains, the
            // output skips a pull and the input waits in the ring instead.
            const std::uint64_t drained_at = resume + 28800;
            const std::uint64_t extra = now >= resume && now < drained_at ? c.fuller : 0;
            if (c.fuller > 0 && now >= drained_at && now < drained_at + kBlock) continue;
            if (backlog.pull(source.ring.consumer, out, kQueued + extra, arrival.age_frames(ns(seen), 48000)) < kBlock)
                continue;
            // Sample s was taken at s - kCushion on the input's clock.
            const std::uint64_t delay = now + (kBlock - 1) + kCushion + extra - std::uint64_t(out[kBlock - 1]);
            if (now < kStallAt) before = delay;
            if (now >= resume + 48000 && !at_one_second) at_one_second = delay;
            if (now >= resume + 48000) worst_after = std::max(worst_after, delay);
            above = now >= resume + 48000 && delay > before + InputBacklog::kFadeFrames ? above + kBlock : 0;
            longest_above = std::max(longest_above, above);
        }
        ASSERT_TRUE(at_one_second.has_value());
        std::printf("%s: delay %llu frames before the stall, %llu a second after, at most %llu from then on\n", c.name,
                    static_cast<unsigned long long>(before), static_cast<unsigned long long>(*at_one_second),
                    static_cast<unsigned long long>(worst_after));
        // Later the cushion may be trimmed further (it never drains): lower is fine.
        EXPECT_LE(std::max(*at_one_second, before) - std::min(*at_one_second, before), InputBacklog::kFadeFrames);
        if (c.restart == 0) EXPECT_LE(worst_after, before + InputBacklog::kFadeFrames);
        EXPECT_LE(longest_above, c.restart == 0 ? 0u : c.told ? 3 * kBlock : 4800u) << "frames played above the delay before";
    }
}

// The feeder held up by 25 ms every half second for three seconds: each hold
// starves the ring and raises its cushion, and the held input then comes in
// one burst. Once the input flows calm again, that cushion is given back: two
// seconds into the calm the delay is that of before, within a crossfade for a
// feed that delivers in steady blocks, within a block for one that swings by
// a block (the cut falls where in its swing it may). A server that hands two
// periods over at once, a few frames of them a little later, is the fixture's.
TEST(InputBacklog, ACushionRaisedByRepeatedStarvationIsGivenBackOnceCalm) {
    struct Case {
        const char* name;
        std::uint64_t phase;   // frames after a pull that a delivery comes
        std::uint64_t hold;    // frames each hold keeps the input back
        std::uint64_t chunk;   // frames a delivery brings
        bool swinging;         // every other delivery comes a block late, with the next
        std::uint64_t held;    // frames of every other delivery that come a block later
        std::uint64_t within;  // frames the delay may end above its level before
        std::uint64_t stall = 0;       // frames the output stops pulling for,
        std::uint64_t stall_from = 0;  // this long after the last hold began
    };
    constexpr std::uint64_t kBlock = 256;
    const Case cases[] = {{"steady blocks, held 25 ms", 100, 1200, kBlock, false, 0, InputBacklog::kFadeFrames},
                          {"steady blocks, held 10 ms", 200, 480, kBlock, false, 0, InputBacklog::kFadeFrames},
                          {"swinging by a block, held 25 ms", 100, 1200, kBlock, true, 0, kBlock / 2},
                          {"two periods at once, a few frames later", 30, 1200, 2 * kBlock, false, 3, kBlock / 2},
                          // An output stall in the calm: its burst is cut by its own rule, and the cushion still given back.
                          {"steady blocks, held 25 ms, then an output stall", 100, 1200, kBlock, false, 0,
                           InputBacklog::kFadeFrames, 4800, 1200}};
    constexpr std::uint64_t kCushion = 700, kFirstHold = 5 * 48000, kCalm = kFirstHold + 3 * 48000;
    const auto ns = [](std::uint64_t frames) { return std::int64_t(frames * 1000000000ull / 48000); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        InputArrival arrival;
        source.deliver(kCushion);  // taken before the clocks start
        std::vector<float> out(kBlock);
        std::uint64_t taken = 0, before = 0, worst_after = 0, least_after = ~0ull, starved_at_calm = 0, owed = 0;
        std::uint64_t last_high = 0;  // the last pull whose delay was above its level before
        for (std::uint64_t now = 0; now < kCalm + 5 * 48000; now += kBlock) {
            // Deliveries due by now, unless a hold keeps them back.
            std::uint64_t seen = now;
            for (std::uint64_t at = kFirstHold; at < kCalm; at += 24000)
                if (now >= at && now < at + c.hold) seen = std::min(seen, at);
            if (owed > 0 && taken + c.phase + kBlock <= seen) {
                source.offer(owed);
                arrival.stamp(std::uint32_t(owed), 48000, ns(seen));
                owed = 0;
            }
            for (;;) {
                const std::uint64_t index = taken / c.chunk;
                const bool late = c.swinging && index % 2 == 1;
                const std::uint64_t due = taken + c.chunk + c.phase + (late ? kBlock : 0);
                if (due > seen) break;
                const std::uint64_t held = index % 2 == 1 ? c.held : 0;
                source.offer(c.chunk - held + owed);
                owed = held;
                taken += c.chunk;
                arrival.stamp(std::uint32_t(c.chunk - held), 48000, ns(seen));
            }
            if (now < kCalm) starved_at_calm = backlog.starved_frames();
            const std::uint64_t stall_at = kCalm - 24000 + c.stall_from;
            if (now >= stall_at && now < stall_at + c.stall) continue;
            if (backlog.pull(source.ring.consumer, out, 0, arrival.age_frames(ns(now), 48000)) < kBlock) continue;
            // Sample s was taken at s - kCushion on the input's clock.
            const std::uint64_t delay = now + (kBlock - 1) + kCushion - std::uint64_t(out[kBlock - 1]);
            if (now < kFirstHold) before = delay;
            if (now >= kFirstHold && delay > before + c.within) last_high = now;
            if (now >= kCalm + 2 * 48000) {
                worst_after = std::max(worst_after, delay);
                least_after = std::min(least_after, delay);
            }
        }
        std::printf("%s: delay %llu frames before, back %.2f s into the calm, %llu to %llu from two seconds into the calm on "
                    "(%llu cut, %llu starved)\n",
                    c.name, static_cast<unsigned long long>(before), (double(last_high) - double(kCalm)) / 48000.0,
                    static_cast<unsigned long long>(least_after),
                    static_cast<unsigned long long>(worst_after), static_cast<unsigned long long>(backlog.skipped_frames()),
                    static_cast<unsigned long long>(backlog.starved_frames()));
        EXPECT_GT(backlog.starved_frames(), 0u) << "the holds did not starve the ring";
        EXPECT_LE(worst_after, before + c.within);
        EXPECT_EQ(backlog.starved_frames(), starved_at_calm) << "the cushion given back ran short";
    }
}

// A stall well into a run, the remembered windows full and nothing cut yet:
// the output plays on into silence before both stop, which raises the marks
// by as much. Those raised marks are no backlog that never drains, and the
// burst that follows is cut back to the delay before within a second, however
// the windows fall around it.
TEST(InputBacklog, SilenceAtAStallsStartIsNoBacklogThatNeverDrains) {
    constexpr std::uint64_t kBlock = 256, kCushion = 500, kStall = 7200;
    const std::uint64_t starts[] = {7 * 48000, 7 * 48000 + 3000, 7 * 48000 + 6000, 7 * 48000 + 9000};
    const std::uint64_t starves[] = {1200, 2400};
    const auto ns = [](std::uint64_t frames) { return std::int64_t(frames * 1000000000ull / 48000); };
    for (const std::uint64_t stall_at : starts) {
        for (const std::uint64_t starve : starves) {
            SCOPED_TRACE(::testing::Message() << "stall at " << stall_at << ", the output plays " << starve << " on");
            Source source{.signal = counting};
            InputBacklog backlog(48000);
            InputArrival arrival;
            source.deliver(kCushion);  // taken before the clocks start
            std::vector<float> out(kBlock);
            std::uint64_t taken = 0, before = 0, worst_after = 0;
            const std::uint64_t resume = stall_at + starve + kStall;
            for (std::uint64_t now = 0; now < resume + 3 * 48000; now += kBlock) {
                if (now >= stall_at + starve && now < resume) now = resume;
                while (taken + kBlock <= now && (now < stall_at || now >= resume)) {
                    source.offer(kBlock);
                    taken += kBlock;
                    arrival.stamp(std::uint32_t(kBlock), 48000, ns(std::max(taken, now < resume ? taken : resume)));
                }
                if (backlog.pull(source.ring.consumer, out, 0, arrival.age_frames(ns(now), 48000)) < kBlock) continue;
                // Sample s was taken at s - kCushion on the input's clock.
                const std::uint64_t delay = now + (kBlock - 1) + kCushion - std::uint64_t(out[kBlock - 1]);
                if (now < stall_at) before = delay;
                if (now >= resume + 48000) worst_after = std::max(worst_after, delay);
            }
            EXPECT_GT(backlog.skipped_frames(), 0u);
            EXPECT_LE(worst_after, before + InputBacklog::kFadeFrames) << "delay before the stall " << before;
        }
    }
}

TEST(InputBacklog, ItSkipsTheOldestSamplesAndAStarvedRingIsSilence) {
    Source source{.signal = counting};
    InputBacklog backlog(48000);
    std::vector<float> out(128);
    source.deliver(4000);
    // A backlog that never drains is cut once it has stood for a second and a half.
    std::uint64_t taken = 0;
    while (backlog.skipped_frames() == 0 && taken < 48000 * 6) {
        source.deliver(128);
        backlog.pull(source.ring.consumer, out);
        taken += 128;
    }
    ASSERT_GT(backlog.skipped_frames(), 0u);
    EXPECT_LE(taken, 48000u * 2);
    // After the fade the samples are the newest ones less the cushion.
    const float last = out.back();
    EXPECT_EQ(std::uint64_t(last) + 1 + source.ring.consumer.readable(), source.next);
    EXPECT_LE(source.ring.consumer.readable(), InputBacklog::kKeepFrames + 128);

    SpscEnds<float> empty = make_spsc_ring<float>(64);
    std::vector<float> silent(100, 1.0f);
    ASSERT_EQ(backlog.starved_frames(), 0u);
    EXPECT_EQ(backlog.pull(empty.consumer, silent), 0u);
    for (float s : silent) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(backlog.starved_frames(), 100u);

    // Before the input first flows, its silence is no lateness.
    InputBacklog fresh(48000);
    EXPECT_EQ(fresh.pull(empty.consumer, silent), 0u);
    EXPECT_EQ(fresh.starved_frames(), 0u);
}

// A ring that runs short while the input flows (by a few frames at the
// source's edge, or by most of a block) plays its last samples again in the
// gap: no silence, the block ends on the newest sample, so the next block goes
// on from it, and the jump back is crossfaded.
TEST(InputBacklog, AShortRingFillsItsGapFromWhatItJustPlayed) {
    struct Case {
        const char* name;
        std::size_t block, supplied;
    };
    const Case cases[] = {
        {"a few frames short at 128", 128, 120},
        {"short by more than the fade", 128, 40},
        {"a few frames short at 1024", 1024, 1010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{.signal = counting};
        InputBacklog backlog(48000);
        std::vector<float> out(c.block);
        source.deliver(c.block);
        for (int i = 0; i < 20; ++i) {
            source.deliver(c.block);
            ASSERT_EQ(backlog.pull(source.ring.consumer, out), c.block);
        }
        // Drain to exactly one block waiting, then supply less than a block.
        ASSERT_EQ(backlog.pull(source.ring.consumer, out), c.block);
        source.deliver(c.supplied);
        const float before_last = out.back();
        const std::size_t got = backlog.pull(source.ring.consumer, out);
        ASSERT_GT(got, 0u);
        ASSERT_LT(got, c.block);
        const float newest = float(before_last + float(got));
        EXPECT_EQ(out.back(), newest);
        for (float s : out) ASSERT_NE(s, 0.0f);
        // Past the last supplied sample the samples count up again from `gap` earlier.
        const std::size_t gap = c.block - got;
        for (std::size_t i = got; i < c.block; ++i) ASSERT_EQ(out[i], newest - float(c.block - 1 - i)) << i;
        // The fade blends the two sides, never stepping outside them.
        for (std::size_t i = got - std::min<std::size_t>(got, InputBacklog::kFadeFrames); i < got; ++i) {
            ASSERT_LE(out[i], before_last + float(i + 1) + 0.01f);
            ASSERT_GE(out[i], before_last + float(i + 1) - float(gap) - 0.01f);
        }
        EXPECT_EQ(backlog.starved_frames(), gap);
        // The next block goes on from the newest sample.
        source.deliver(2 * c.block);
        ASSERT_EQ(backlog.pull(source.ring.consumer, out), c.block);
        EXPECT_EQ(out.front(), newest + 1.0f);
    }
}

}  // namespace
}  // namespace tv::audio
