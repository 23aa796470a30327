/*
 * Tests a stereo limiter that delays its input by 384 frames and works out its gain in blocks of
 * 128. Most tests build a signal as two float vectors, push it frame by frame through one limiter
 * and compare the result with the input 384 frames earlier, or measure its peak between samples
 * with an oversampling meter. That meter is itself checked on a tone of known peak, because the
 * ceiling tests depend on it. The limiter keeps its state between calls, so the order of passages,
 * silence, resets and settings changes is part of what is tested.
 */
#include "fx/dynamics/limiter.hpp"

#include "../oversampled_peak.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using tv::fx::LimiterSettings;
using tv::fx::LimiterState;

constexpr float fs = 48000.0f;

struct Stereo {
    std::vector<float> left, right;
};

// The limiter is taken by reference, so a second call goes on from the state the first one left.
// The output is as long as the input: its first 384 frames hold what was still in the delay, and
// the last 384 input frames stay inside.
Stereo run(LimiterState& lim, const Stereo& in) {
    Stereo out;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        const auto [l, r] = lim.process_frame(in.left[i], in.right[i]);
        out.left.push_back(l);
        out.right.push_back(r);
    }
    return out;
}

Stereo sine(std::size_t frames, double freq_hz, double amplitude_left, double amplitude_right, double phase = 0.0) {
    Stereo s;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = std::sin(2.0 * std::numbers::pi * freq_hz * static_cast<double>(i) / fs + phase);
        s.left.push_back(static_cast<float>(amplitude_left * v));
        s.right.push_back(static_cast<float>(amplitude_right * v));
    }
    return s;
}

TEST(Limiter, ImpulseComesOutAfterExactly384Frames) {
    struct Case {
        float amplitude;
        bool limited;
    };
    // 0.5 is under the default ceiling and must come back bit for bit, while 1.0 already exceeds
    // it. The last case needs deep reduction and puts the negative peak on the left.
    const Case cases[] = {{0.5f, false}, {1.0f, true}, {-8.0f, true}};
    for (const Case& c : cases) {
        // The delay is a count of frames, not a time: 8 ms at 48 kHz but 2 ms at 192 kHz.
        for (const float rate : {48000.0f, 44100.0f, 8000.0f, 192000.0f}) {
            SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude << " at " << rate << " Hz");
            LimiterState lim(LimiterSettings{}, rate);
            Stereo in{std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f)};
            in.left[0] = c.amplitude;
            in.right[0] = -c.amplitude;
            const Stereo out = run(lim, in);
            for (std::size_t i = 0; i < out.left.size(); ++i) {
                if (i == 384) continue;
                ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
                ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
            }
            if (c.limited) {
                EXPECT_NE(out.left[384], 0.0f);
                EXPECT_LT(std::fabs(out.left[384]), std::fabs(c.amplitude));
                EXPECT_LE(std::fabs(out.left[384]), lim.ceiling());
            } else {
                EXPECT_EQ(out.left[384], c.amplitude);
                EXPECT_EQ(out.right[384], -c.amplitude);
            }
        }
    }
}

TEST(Limiter, ReferenceMeterReadsAnUnlimitedSineCorrectly) {
    // Samples of this tone miss its crests by 45 degrees: the sample peak is about
    // 0.71 while the true peak is 1.
    const Stereo s = sine(9600, fs / 4.0, 1.0, 1.0, std::numbers::pi / 4.0);
    double sample_peak = 0.0;
    for (std::size_t i = 2000; i < 2100; ++i) sample_peak = std::max<double>(sample_peak, std::fabs(s.left[i]));
    EXPECT_LT(sample_peak, 0.75);
    EXPECT_NEAR(tv::test::oversampled_peak(s.left), 1.0, 2e-3);
}

TEST(Limiter, FullScaleSineNearQuarterRateStaysUnderTheCeiling) {
    struct Case {
        float ceiling_db;
        double freq_hz;
        double phase;
    };
    // Just off a quarter of the rate, the samples slide slowly along the wave: at a factor of
    // 0.999 they shift by 0.25 x 0.001 cycle per frame, a full cycle in 4000 frames. The 24000
    // frames therefore also pass through the offsets where the sample peaks hide the true peak.
    const Case cases[] = {
        {0.0f, fs / 4.0 * 0.999, std::numbers::pi / 4.0},
        {0.0f, fs / 4.0 * 1.003, 0.3},
        {-1.0f, fs / 4.0 * 0.997, std::numbers::pi / 4.0},
        {-6.0f, 11000.0, 1.0},
    };
    for (const Case& c : cases) {
        LimiterSettings settings;
        settings.ceiling_db = c.ceiling_db;
        LimiterState lim(settings, fs);
        const Stereo out = run(lim, sine(24000, c.freq_hz, 1.0, 1.0, c.phase));
        const double ceiling = std::pow(10.0, c.ceiling_db / 20.0);
        // Settled: from well after the 384-frame fill.
        const double peak_left = tv::test::oversampled_peak(out.left, 4096);
        const double peak_right = tv::test::oversampled_peak(out.right, 4096);
        EXPECT_LE(peak_left, ceiling) << c.ceiling_db << " dB, " << c.freq_hz << " Hz";
        EXPECT_LE(peak_right, ceiling) << c.ceiling_db << " dB, " << c.freq_hz << " Hz";
        EXPECT_GT(peak_left, 0.9 * ceiling) << "limiting far harder than needed";
    }
}

// Tone bursts given as (first frame, length) pairs, silence elsewhere.
Stereo bursts(std::size_t frames, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    Stereo in{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (const auto& [start, length] : spans) {
        for (std::size_t i = 0; i < length && start + i < frames; ++i) {
            const double t = static_cast<double>(i);
            // The left burst starts at sin(0.8), about 0.72, with no fade-in, so nothing in the
            // signal announces it. Its frequency is just under a quarter of the rate, where crests
            // fall between samples.
            in.left[start + i] = static_cast<float>(std::sin(std::numbers::pi / 2.0 * 0.995 * t + 0.8));
            in.right[start + i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 0.21 * t));
        }
    }
    return in;
}

TEST(Limiter, SuddenBurstsStayUnderTheCeilingFromTheirFirstFrame) {
    // Onsets and ends land at every kind of place within a block, so the
    // lookahead must already have lowered the blocks before and after each burst.
    std::vector<std::pair<std::size_t, std::size_t>> irregular;
    // The changing lengths and gaps move the starts across the block grid: bursts begin at 1000,
    // 1218 and 1518, which are 104, 66 and 110 frames past a multiple of 128.
    for (std::size_t start = 1000, burst = 0; start + 700 < 40000; ++burst) {
        const std::size_t length = 37 + burst * 53 % 400;
        irregular.emplace_back(start, length);
        start += length + 181 + burst * 29 % 300;
    }
    // Bursts filling the first half of a block only: the following block is
    // silent, so only the lookahead lowers it for the contoured part.
    std::vector<std::pair<std::size_t, std::size_t>> first_halves;
    for (std::size_t block = 8; block < 300; block += 5) first_halves.emplace_back(block * 128, 64);

    struct Case {
        const char* name;
        const std::vector<std::pair<std::size_t, std::size_t>>& spans;
        float contour;
    };
    const Case cases[] = {{"irregular", irregular, 0.65f}, {"first halves", first_halves, 0.0f}};
    for (const Case& c : cases) {
        const Stereo in = bursts(40000, c.spans);
        // Deep limiting too, so that a block left at unity gain shows.
        for (const float ceiling_db : {-6.0f, 0.0f}) {
            LimiterSettings s;
            s.ceiling_db = ceiling_db;
            s.contour = c.contour;
            LimiterState lim(s, fs);
            const Stereo out = run(lim, in);
            const double ceiling = std::pow(10.0, ceiling_db / 20.0);
            // Measured from the first frame, with no settling time skipped, so an overshoot on the
            // very first onset fails.
            EXPECT_LE(tv::test::oversampled_peak(out.left), ceiling) << c.name << " " << ceiling_db;
            EXPECT_LE(tv::test::oversampled_peak(out.right), ceiling) << c.name << " " << ceiling_db;
        }
    }
}

TEST(Limiter, SilenceStopsTheReconstruction) {
    LimiterState lim(LimiterSettings{}, fs);
    run(lim, sine(1000, 440.0, 0.9, 0.9));
    EXPECT_GT(lim.window_active(), 0u);
    for (int i = 0; i < 129; ++i) lim.process_frame(0.0f, 0.0f);
    EXPECT_EQ(lim.window_active(), 0u);
    for (int i = 0; i < 2000; ++i) {
        const auto [l, r] = lim.process_frame(0.0f, 0.0f);
        // The last tone frame leaves the delay 384 frames after it went in, and 129 of those have
        // already passed. Up to 255 more outputs may still carry sound; from there on they must be
        // exactly zero.
        if (i >= 384 - 129) {
            ASSERT_EQ(l, 0.0f);
            ASSERT_EQ(r, 0.0f);
        }
    }
}

// The 128-frame blocks start with the sound, not at the limiter's creation: a host that ran
// the limiter on silence for any length first (a pre-roll, a slow start) hears the same sound.
TEST(Limiter, SilenceBeforeASoundNeverChangesHowItComesOut) {
    const Stereo sound = sine(6000, 997.0, 1.5, 0.4, 0.3);
    LimiterState fresh(LimiterSettings{}, fs);
    const Stereo want = run(fresh, sound);
    struct Case {
        const char* what;
        std::size_t loud;     // a limited passage first
        std::size_t silence;  // then silent frames
        bool equal;
    };
    // None of the silent lengths with nothing before them is a multiple of 128: 48001 is 375
    // blocks and one frame. A grid counted from creation would therefore cut the sound differently
    // and change the output.
    const Case cases[] = {
        {"one silent frame", 0, 1, true},
        {"less than a block", 0, 112, true},
        {"a few blocks and a bit", 0, 5 * 128 + 16, true},
        {"a second", 0, 48001, true},
        {"a limited passage, then silence until it is let go", 3000, 12 * 48000, true},
        // Still releasing: the passage goes on shaping what follows.
        {"a limited passage, then a short pause", 3000, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LimiterState lim(LimiterSettings{}, fs);
        run(lim, sine(c.loud, 331.0, 4.0, 4.0));
        for (std::size_t i = 0; i < c.silence; ++i) lim.process_frame(0.0f, 0.0f);
        EXPECT_EQ(lim.resting(), c.equal);
        const Stereo got = run(lim, sound);
        EXPECT_EQ(got.left == want.left && got.right == want.right, c.equal);
    }
}

TEST(Limiter, NonFiniteInputIsSilence) {
    LimiterState lim(LimiterSettings{}, fs);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 1200; ++i) {
        const auto [l, r] = lim.process_frame(bad[i % 3], bad[(i + 1) % 3]);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
        ASSERT_EQ(lim.window_active(), 0u);
    }
}

TEST(Limiter, TransientLinkChoosesPerChannelOrSharedGain) {
    const Stereo in = sine(9600, 1000.0, 1.0, 0.1);
    {
        LimiterSettings s;
        // With no link each channel follows its own gain. The right tone at 0.1 needs no limiting,
        // so its gain must be exactly 1 for the equality below to hold.
        s.transient_link = 0.0f;
        LimiterState lim(s, fs);
        const Stereo out = run(lim, in);
        // The quiet side is never touched: exactly the input, 384 frames late.
        for (std::size_t i = 384; i < in.right.size(); ++i) ASSERT_EQ(out.right[i], in.right[i - 384]) << i;
        EXPECT_LT(lim.final_gains().first, 0.95f);
    }
    {
        LimiterState lim(LimiterSettings{}, fs);
        run(lim, in);
        const auto [gl, gr] = lim.final_gains();
        EXPECT_LT(gl, 0.95f);
        EXPECT_EQ(gl, gr);
    }
}

// Final gain of every block, taken at its last frame.
std::vector<float> block_finals(LimiterState& lim, const Stereo& in) {
    std::vector<float> finals;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        lim.process_frame(in.left[i], in.right[i]);
        // Block 0 is left out, so entry 0 belongs to block 1. The index matches the limiter's own
        // blocks only if the first sound falls on a multiple of 128, because the grid starts with
        // the sound.
        if (i % 128 == 127 && i > 127) finals.push_back(lim.final_gains().first);
    }
    return finals;
}

TEST(Limiter, HoldKeepsTheLoweredGainForWholeBlocks) {
    struct Case {
        float hold_ms;
        int held_blocks;
    };
    // Hold covers whole blocks: 10 ms is 480 frames or 3.75 blocks and holds for 4, while 2 ms is
    // 96 frames or 0.75 blocks and holds for 1.
    const Case cases[] = {{0.0f, 0}, {10.0f, 4}, {2.0f, 1}};
    for (const Case& c : cases) {
        LimiterSettings s;
        s.hold_ms = c.hold_ms;
        LimiterState lim(s, fs);
        // One loud frame at the start of block 4 lowers that block only.
        Stereo in{std::vector<float>(128 * 16, 0.0f), std::vector<float>(128 * 16, 0.0f)};
        in.left[128 * 4] = 2.0f;
        const std::vector<float> finals = block_finals(lim, in);
        std::size_t attack = 0;
        while (attack < finals.size() && finals[attack] == 1.0f) ++attack;
        ASSERT_LT(attack, finals.size());
        std::size_t release = attack + 1;
        while (release < finals.size() && finals[release] == finals[attack]) ++release;
        ASSERT_LT(release, finals.size());
        EXPECT_GT(finals[release], finals[attack]);
        // Subtracting 1 leaves out the attack block itself: if the gain rises in the very next
        // block, release is attack + 1 and the count is 0.
        EXPECT_EQ(static_cast<int>(release - attack - 1), c.held_blocks) << c.hold_ms << " ms";
    }
}

TEST(Limiter, ContourShapesTheGainMoveWithinABlock) {
    struct Case {
        float contour;
        double (*shape)(double);
    };
    // Contour blends a straight ramp with a quintic curve that is flat at both ends. A quarter of
    // the way through a block, u = 0.25, the ramp gives 0.25, the quintic about 0.104 and the even
    // blend about 0.177.
    const Case cases[] = {
        {0.0f, [](double u) { return u; }},
        {1.0f, [](double u) { return u * u * u * (u * (6.0 * u - 15.0) + 10.0); }},
        {0.5f, [](double u) { return 0.5 * u + 0.5 * u * u * u * (u * (6.0 * u - 15.0) + 10.0); }},
    };
    for (const Case& c : cases) {
        LimiterSettings s;
        s.contour = c.contour;
        s.release_ms = 5.0f;
        LimiterState lim(s, fs);
        // DC over the ceiling, then twice as loud: the gain steps down between blocks.
        Stereo in;
        for (int i = 0; i < 128 * 40; ++i) {
            const float v = i < 128 * 20 ? 1.0f : 2.0f;
            in.left.push_back(v);
            in.right.push_back(v);
        }
        const Stereo out = run(lim, in);
        int blocks_checked = 0;
        for (std::size_t block = 4; block + 1 < 40; ++block) {
            const std::size_t first = block * 128;
            if (first + 128 + 384 >= out.left.size()) break;
            // The input is never zero here, so output over delayed input is the applied gain. The
            // first frame of the next block gives the value this block moves towards.
            const double g_start = out.left[first + 384] / in.left[first];
            const double g_next = out.left[first + 128 + 384] / in.left[first + 128];
            // Blocks where the gain barely moves are skipped, because dividing by a tiny
            // difference would blow up rounding errors past the 1e-4 tolerance.
            if (std::fabs(g_next - g_start) < 0.01) continue;
            ++blocks_checked;
            for (std::size_t k = 0; k < 128; ++k) {
                const double g = out.left[first + k + 384] / in.left[first + k];
                const double u = static_cast<double>(k) / 128.0;
                ASSERT_NEAR((g - g_start) / (g_next - g_start), c.shape(u), 1e-4)
                    << "contour " << c.contour << " block " << block << " frame " << k;
            }
        }
        // Since blocks can be skipped, this makes sure that the shape was compared at least once.
        EXPECT_GE(blocks_checked, 1) << c.contour;
    }
}

TEST(Limiter, ResetRestartsTheFill) {
    LimiterState lim(LimiterSettings{}, fs);
    run(lim, sine(3000, 200.0, 1.5, 1.5));
    lim.reset();
    EXPECT_EQ(lim.window_active(), 0u);
    EXPECT_EQ(lim.final_gains(), (std::pair{1.0f, 1.0f}));
    // Exactly 384 frames, so everything that comes out is the refilled delay; a non-zero value
    // would be sound from before the reset.
    const Stereo out = run(lim, sine(384, 200.0, 0.5, 0.5));
    for (float v : out.left) ASSERT_EQ(v, 0.0f);
}

TEST(Limiter, SettingsAreClampedAndTrimGlides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Out-of-range values move to the nearest bound, such as 30 to 24 and 1 to 5, and 0.5 stays as
    // it is. NaN has no nearest bound and is replaced by a fixed value, here -1 and 1.
    const LimiterSettings s = LimiterSettings{30.0f, nan, 1.0f, 500.0f, -1.0f, 2.0f, nan, 0.5f}.clamped();
    EXPECT_EQ(s, (LimiterSettings{24.0f, -1.0f, 5.0f, 200.0f, 0.0f, 1.0f, 1.0f, 0.5f}));

    LimiterSettings quiet;
    // A ceiling of 0 dB keeps the 0.25 input clear of limiting, so only the trim changes the
    // output.
    quiet.ceiling_db = 0.0f;
    LimiterState lim(quiet, fs);
    quiet.trim_db = -6.0f;
    lim.apply_params(quiet);
    std::vector<float> out;
    for (int i = 0; i < 384 + 4800; ++i) out.push_back(lim.process_frame(0.25f, 0.25f).first);
    // 6 ms glide: part way after 6 ms, settled after 100 ms.
    EXPECT_GT(out[384 + 288], 0.125f);
    EXPECT_LT(out[384 + 288], 0.25f);
    // The 32-bit glide stops within a few 1e-5 of its target (far below 0.001 dB).
    EXPECT_NEAR(out.back(), 0.25 * std::pow(10.0, -6.0 / 20.0), 1e-5);
}

TEST(Limiter, ProcessingAllocatesNothing) {
    LimiterState lim(LimiterSettings{}, fs);
    const Stereo in = sine(2000, 5000.0, 1.5, 0.7);
    tv::test::AllocationCounter counter;
    float sum = 0.0f;
    // Frames are fed directly instead of through run, whose growing vectors would be counted. The
    // non-zero sum checked below shows that the limiter produced sound.
    for (std::size_t i = 0; i < in.left.size(); ++i) sum += lim.process_frame(in.left[i], in.right[i]).first;
    LimiterSettings s;
    s.ceiling_db = -3.0f;
    lim.apply_params(s);
    lim.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_NE(sum, 0.0f);
}

}  // namespace
