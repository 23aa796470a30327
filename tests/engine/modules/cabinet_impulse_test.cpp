/*
 * Exercises the path a cabinet response takes from a WAV file to samples ready for the chain:
 * decoding, refusal of unusable files, mixing to one channel, resampling, cutting to a maximum
 * length, normalizing and naming. The loading tests write real files into a temporary directory
 * and check either the returned samples and name or the exact error text. Resampling, naming and
 * the built-in synthesized responses are also tested directly, without files, against computed
 * sines, fixed tables and known lengths.
 */
#include "engine/modules/cabinet_impulse.hpp"

#include "fx/cabinet/cabinet_ir.hpp"
#include "tv_test/temp_dir.hpp"
#include "tv_test/wav_bytes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tv::test::TempDir;

using tv::engine::load_cabinet_ir;
using tv::engine::max_impulse_samples;


void write_float_wav(const std::string& path, std::uint32_t rate, const std::vector<std::vector<float>>& channels) {
    tv::test::wav::write_file(path, tv::test::wav::float_wav(rate, channels));
}

// Repeatable noise from a linear congruential generator, so a seed gives the same samples on each
// run. The shift keeps the upper 23 bits, and scaling by 2^-22 and subtracting 1 maps them to -1
// up to just below 1. The 0.8 factor keeps the noise below the 0.9 written at index 0, so the
// first sample is the peak. n must be at least 1 because of that write.
std::vector<float> decaying_noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float u = static_cast<float>(seed >> 9) * 0x1p-22f - 1.0f;
        out[i] = 0.8f * u * std::exp(-static_cast<float>(i) / 400.0f);
    }
    out[0] = 0.9f;
    return out;
}

// Applies the same normalization the loader is expected to apply, so a loaded response can be
// compared with its source samples exactly.
std::vector<float> normalized(std::vector<float> v, std::uint32_t rate) {
    tv::fx::normalize_cabinet_ir(v, rate);
    return v;
}

TEST(CabinetImpulseLoad, StereoWithIdenticalChannelsLoadsAsThatChannel) {
    TempDir dir("tv-impulse");
    const auto channel = decaying_noise(3000, 7);
    const std::string path = dir.file("twin.wav");
    write_float_wav(path, 48000, {channel, channel});
    const auto loaded = load_cabinet_ir(path, 48000);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(*loaded->samples, normalized(channel, 48000));
    EXPECT_EQ(loaded->name, "twin");
}

// Both channels contain sound, so the file passes the check that refuses silent ones, although the
// mix is all zeros. That check must therefore look at the decoded channels and not at the mix, and
// normalizing an all-zero response must not produce NaN.
TEST(CabinetImpulseLoad, OppositeChannelsCancelToSilenceWithoutAnError) {
    TempDir dir("tv-impulse");
    auto channel = decaying_noise(1000, 3);
    auto inverted = channel;
    for (float& v : inverted) v = -v;
    const std::string path = dir.file("cancel.wav");
    write_float_wav(path, 48000, {channel, inverted});
    const auto loaded = load_cabinet_ir(path, 48000);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->samples->size(), 1000u);
    for (float v : *loaded->samples) EXPECT_EQ(v, 0.0f);
}

TEST(CabinetImpulseLoad, LengthFollowsTheRateRatioAndTheCut) {
    struct Case {
        const char* name;
        std::uint32_t file_rate;
        std::uint32_t chain_rate;
        std::size_t frames;
        std::size_t expected;
    };
    // Expected lengths are frames times chain rate over file rate, rounded, then cut to the
    // maximum. 3001 frames at half the rate give 1500.5, hence 1501; 2205 * 48000 / 44100 is 2400.
    // Rates under 8000 are raised to 8000 on both sides before the ratio is taken, so 6000 against
    // 8000 is a ratio of 1, and 16000 against 4000 halves 1000 to 500.
    const Case cases[] = {
        {"96 kHz for 48 kHz halves", 96000, 48000, 3001, 1501},
        {"halving still longer than the cut", 96000, 48000, 20000, max_impulse_samples},
        {"same rate, cut at 8192", 48000, 48000, 10000, max_impulse_samples},
        {"same rate, short", 48000, 48000, 700, 700},
        {"6000 Hz counts as 8000, no resampling", 6000, 8000, 1234, 1234},
        {"44.1 kHz up to 48 kHz", 44100, 48000, 2205, 2400},
        {"chain below 8000 counts as 8000", 16000, 4000, 1000, 500},
    };
    TempDir dir("tv-impulse");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("ir.wav");
        write_float_wav(path, c.file_rate, {decaying_noise(c.frames, 11)});
        const auto loaded = load_cabinet_ir(path, c.chain_rate);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(loaded->samples->size(), c.expected);
        for (float v : *loaded->samples) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(CabinetImpulseLoad, RefusesAnAbsurdFileRateInsteadOfResamplingForMinutes) {
    TempDir dir("tv-impulse");
    const std::string path = dir.file("fast.wav");
    // At 1 GHz the file runs more than 20000 times faster than the chain.
    write_float_wav(path, 1000000000u, {decaying_noise(4096, 5)});
    const auto loaded = load_cabinet_ir(path, 48000);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Cabinet IR WAV sample rate of 1000000000 Hz is not supported (at most 768000 Hz).");

    // The highest accepted rate still loads.
    write_float_wav(path, tv::engine::max_impulse_source_rate, {decaying_noise(4096, 5)});
    const auto edge = load_cabinet_ir(path, 48000);
    ASSERT_TRUE(edge.has_value()) << edge.error();
    // 768000 / 48000 = 16, and 4096 / 16 = 256 samples.
    EXPECT_EQ(edge->samples->size(), 256u);
}

// A response with no finite non-zero sample would mute the cabinet: it is refused like an
// empty one. One sample of sound anywhere, however small, still loads.
TEST(CabinetImpulseLoad, SilenceOrSamplesThatAreNoNumbersAreRefused) {
    namespace wav = tv::test::wav;
    TempDir dir("tv-impulse");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    wav::Fmt pcm8;
    pcm8.bits = 8;
    wav::Fmt pcm16_stereo;
    pcm16_stereo.channels = 2;
    struct Case {
        const char* name;
        wav::Bytes bytes;
        bool loads;
    };
    // Unsigned 8-bit audio has its zero at 128, so a file full of 128 is silent and 129 is the
    // smallest step above silence. Negative zero counts as silence too. NaN and infinity do not
    // count as sound, but they do not spoil a file that also holds one finite non-zero sample.
    const Case cases[] = {
        {"float zeros", wav::float_wav(48000, {std::vector<float>(512, 0.0f)}), false},
        {"float NaNs", wav::float_wav(48000, {std::vector<float>(512, nan)}), false},
        {"NaN and infinities in stereo", wav::float_wav(44100, {{nan, inf, -inf}, {0.0f, -0.0f, nan}}), false},
        {"one frame of NaN", wav::float_wav(96000, {{nan}}), false},
        {"16-bit zeros in stereo",
         wav::riff({wav::Chunk{"fmt ", wav::fmt16(pcm16_stereo)}, wav::Chunk{"data", wav::i16_samples({0, 0, 0, 0})}}),
         false},
        {"8-bit midpoints", wav::riff({wav::Chunk{"fmt ", wav::fmt16(pcm8)}, wav::Chunk{"data", wav::u8_samples({128, 128})}}),
         false},
        {"NaNs around one tiny sample", wav::float_wav(48000, {{nan, 0.0f, 1e-30f, nan}}), true},
        {"8-bit with one step", wav::riff({wav::Chunk{"fmt ", wav::fmt16(pcm8)}, wav::Chunk{"data", wav::u8_samples({128, 129})}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("response.wav");
        wav::write_file(path, c.bytes);
        const auto loaded = load_cabinet_ir(path, 48000);
        if (c.loads) {
            ASSERT_TRUE(loaded.has_value()) << loaded.error();
            EXPECT_FALSE(loaded->samples->empty());
            continue;
        }
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), tv::engine::silent_impulse_message);
        EXPECT_EQ(loaded.error(), "Cabinet IR WAV file contains only silence or invalid samples.");
    }
}

TEST(CabinetImpulseLoad, DecoderErrorsPassThroughUnchanged) {
    TempDir dir("tv-impulse");
    const std::string missing = dir.file("missing.wav");
    const auto loaded = load_cabinet_ir(missing, 48000);
    ASSERT_FALSE(loaded.has_value());
    // The reference message comes from calling the decoder on the same missing path, so the test
    // holds whatever wording the decoder uses.
    const auto direct = tv::fx::decode_cabinet_ir_wav(missing);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(loaded.error(), direct.error().display());
}

TEST(CabinetImpulseName, FollowsTheFileName) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // Only the last extension is dropped, and a leading dot does not start one. Paths without a
    // usable file name get the fallback, as do names that are not valid UTF-8: FF and FE never
    // occur in it, C0 AF is an overlong form, and E2 82 is a three-byte sequence cut short. The
    // valid two-byte C3 A9 is kept.
    const Case cases[] = {
        {"/irs/V30 Mesa.wav", "V30 Mesa"},
        {"/irs/mix.v2.wav", "mix.v2"},
        {"plain", "plain"},
        {"/irs/.hidden", ".hidden"},
        {"/irs/", "Custom IR"},
        {"", "Custom IR"},
        {"/irs/..", "Custom IR"},
        {"/irs/caf\xC3\xA9.wav", "caf\xC3\xA9"},
        {"/irs/bad\xFF\xFEname.wav", "Custom IR"},
        {"/irs/overlong\xC0\xAF.wav", "Custom IR"},
        {"/irs/cut\xE2\x82.wav", "Custom IR"},
    };
    for (const Case& c : cases) EXPECT_EQ(tv::engine::cabinet_ir_name(c.path), c.expected) << c.path;
}

// Independent reference: a band-limited sine resampled must still be that sine.
TEST(CabinetImpulseResample, KeepsASineAtTheNewRate) {
    struct Case {
        double from;
        double to;
        double hz;
    };
    // Each frequency is below half of both rates, so resampling must preserve it. The lengths
    // round to the nearest sample: 4000 samples from 192000 to 44100 give 918.75, hence 919.
    const Case cases[] = {{96000, 48000, 1000}, {44100, 48000, 3000}, {48000, 96000, 5000}, {192000, 44100, 440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::vector<float> in(4000);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.hz * static_cast<double>(i) / c.from));
        }
        const auto out = tv::engine::resample_cabinet_ir(in, c.from, c.to);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(std::round(c.to / c.from * 4000)));
        // Away from the edges, where the kernel is whole.
        const std::size_t margin = static_cast<std::size_t>(std::ceil(40 * std::max(1.0, c.to / c.from)));
        double worst = 0;
        // Adding the margin to i, instead of subtracting it from the size, avoids unsigned
        // wraparound if the output is shorter than the margin.
        for (std::size_t i = margin; i + margin < out.size(); ++i) {
            const double want = 0.5 * std::sin(2 * std::numbers::pi * c.hz * static_cast<double>(i) / c.to);
            worst = std::max(worst, std::abs(out[i] - want));
        }
        EXPECT_LT(worst, 2e-3);
    }
}

TEST(CabinetImpulseResample, DownsamplingRemovesContentAboveTheNewNyquist) {
    std::vector<float> in(8000);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // 30 kHz fits under the 48 kHz limit of the input rate but not under the 24 kHz limit of
        // the output. Without filtering it would fold down to 18 kHz at full strength; the bound
        // of 0.01 against an amplitude of 0.5 asks for about 34 dB of rejection.
        in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 30000.0 * static_cast<double>(i) / 96000.0));
    }
    const auto out = tv::engine::resample_cabinet_ir(in, 96000, 48000);
    float worst = 0;
    for (std::size_t i = 100; i + 100 < out.size(); ++i) worst = std::max(worst, std::abs(out[i]));
    EXPECT_LT(worst, 0.01f);
}

// A file written by another tool goes through decoding, mixing, resampling and naming.
TEST(CabinetImpulseLoad, LoadsAFileWrittenBySox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    TempDir dir("tv-impulse");
    const std::string path = dir.file("Room 57.test.wav");
    // The quotes around the path are needed because the file name contains a space. Its extra dot
    // also checks that naming strips only ".wav". 0.1 s at 44100 Hz is 4410 frames, which become
    // 4800 at 48 kHz.
    const std::string command = "sox -D -n -r 44100 -c 2 -b 24 -e signed-integer '" + path +
                                "' synth 0.1 pinknoise pinknoise fade q 0 0.1 0.095 vol 0.7 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto loaded = load_cabinet_ir(path, 48000);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->name, "Room 57.test");
    EXPECT_EQ(loaded->samples->size(), 4800u);
    double energy = 0;
    for (float v : *loaded->samples) {
        ASSERT_TRUE(std::isfinite(v));
        energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(energy, 0.0);
}

TEST(CabinetImpulseSynthesis, LengthsAndShapeOfTheBuiltInModels) {
    struct Case {
        std::uint32_t rate;
        std::size_t length;
    };
    // The length is 42 ms of samples held between 512 and 4096: 48000 * 0.042 = 2016 and 44100 *
    // 0.042 = 1852.2, hence 1852. At 8000 Hz the 336 samples are raised to 512, and at 192000 Hz
    // the 8064 are cut to 4096.
    const Case cases[] = {{48000, 2016}, {44100, 1852}, {8000, 512}, {4000, 512}, {96000, 4032}, {192000, 4096}};
    for (const Case& c : cases) {
        for (std::size_t model = 0; model < tv::engine::builtin_cabinet_count; ++model) {
            SCOPED_TRACE(std::to_string(c.rate) + " model " + std::to_string(model));
            const auto ir = tv::engine::synthesize_cabinet_ir(model, c.rate);
            ASSERT_EQ(ir.size(), c.length);
            for (float v : ir) ASSERT_TRUE(std::isfinite(v));
            // The fade takes the tail down to silence.
            EXPECT_LT(std::abs(ir.back()), 1e-6f);
        }
    }
    EXPECT_NE(tv::engine::synthesize_cabinet_ir(0, 48000), tv::engine::synthesize_cabinet_ir(1, 48000));
    // Synthesis must be deterministic, since callers may build the same response separately and
    // expect equal sound.
    EXPECT_EQ(tv::engine::synthesize_cabinet_ir(3, 48000), tv::engine::synthesize_cabinet_ir(3, 48000));
}

}  // namespace
