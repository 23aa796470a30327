/*
 * Checks how a device buffer of any sample format is filled from a renderer that produces separate
 * left and right floats. Each Case goes through run_format, which picks the sample type, and run,
 * which sets up the callback state and calls fill_output_buffer; that calls back into
 * render_output_block for one block at a time. The scripted renderer gives each block its own
 * value and logs the block sizes, so the order and the splitting can be checked along with the
 * conversion. Results are compared as long double so that one table serves integer and
 * floating-point formats.
 */
#include "audio/session/output_callback.hpp"
#include "audio/alsa/stream_layer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tv::audio::testing {
namespace {

// Writes fixed values per call (cycling through the lists) and records the
// frame count of every call.
struct ScriptedRenderer {
    // Both lists need at least one value, since the call number is taken modulo their size.
    std::vector<float> left_values;
    std::vector<float> right_values;
    std::vector<std::size_t> calls;
};

// Has to stay in the same namespace as ScriptedRenderer, so that the callback code finds this
// overload through the type of its first argument.
void render_output_block(ScriptedRenderer& r, std::span<float> left, std::span<float> right) {
    const std::size_t k = r.calls.size();
    std::fill(left.begin(), left.end(), r.left_values[k % r.left_values.size()]);
    std::fill(right.begin(), right.end(), r.right_values[k % r.right_values.size()]);
    r.calls.push_back(left.size());
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
    std::string name;
    SampleFormat format;
    std::uint64_t channels;
    std::size_t samples;
    // A block is at most the smaller of max_block and render_len. If either is 0, nothing is
    // rendered and the whole buffer is filled with silence.
    std::uint64_t max_block;
    std::size_t render_len;  // length of the planar buffers
    std::vector<float> left, right;
    std::vector<std::size_t> expected_calls;
    // Every frame written from render call k equals frame_per_call[k]; samples
    // after those frames equal tail.
    std::vector<std::vector<long double>> frame_per_call;
    // Silence in the case's format: 0 for signed and float samples, the midpoint for unsigned
    // ones, such as 128 for u8 and 32768 for u16.
    std::vector<long double> tail;
};

template <typename Sample>
std::vector<long double> run(const Case& c, std::vector<std::size_t>& calls) {
    OutputCallbackState<ScriptedRenderer> state;
    state.renderer = std::make_unique<ScriptedRenderer>(ScriptedRenderer{c.left, c.right, {}});
    state.left.assign(c.render_len, 0.0f);
    state.right.assign(c.render_len, 0.0f);
    state.channels = c.channels;
    state.max_block = c.max_block;
    // No case expects a 7, so a sample that was left unwritten shows up as a mismatch.
    std::vector<Sample> buffer(c.samples, Sample(7));  // junk the fill must overwrite
    fill_output_buffer(std::span(buffer), state, 48000);
    calls = state.renderer->calls;
    return std::vector<long double>(buffer.begin(), buffer.end());
}

std::vector<long double> run_format(const Case& c, std::vector<std::size_t>& calls) {
    switch (c.format) {
        case SampleFormat::I8: return run<std::int8_t>(c, calls);
        case SampleFormat::I16: return run<std::int16_t>(c, calls);
        case SampleFormat::I32: return run<std::int32_t>(c, calls);
        case SampleFormat::I64: return run<std::int64_t>(c, calls);
        case SampleFormat::U8: return run<std::uint8_t>(c, calls);
        case SampleFormat::U16: return run<std::uint16_t>(c, calls);
        case SampleFormat::U32: return run<std::uint32_t>(c, calls);
        case SampleFormat::U64: return run<std::uint64_t>(c, calls);
        case SampleFormat::F32: return run<float>(c, calls);
        case SampleFormat::F64: return run<double>(c, calls);
    }
    // Reached only by a value that is not one of the enumerators. The empty result then fails the
    // comparison.
    return {};
}

// These limits are exact only where long double has at least 64 bits of precision, as on x86-64
// Linux. With a 53-bit long double, neighbouring 64-bit values would compare equal.
constexpr long double kI64Max = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
constexpr long double kI64Min = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
constexpr long double kU64Max = static_cast<long double>(std::numeric_limits<std::uint64_t>::max());
constexpr long double kU64Half = 9223372036854775808.0L;

TEST(OutputCallback, ConvertsEveryFormatAndChunksByTheRenderBuffers) {
    // Samples are clamped to -1..1, scaled and cut toward zero: for i16, 0.125 * 32768 = 4096,
    // while 1.0 would give 32768 and saturates at 32767. NaN and both infinities become silence,
    // but a finite 2.0 clamps to full scale. One channel gets the mean of left and right, (1.0 +
    // 0.0) / 2 giving 16384, and channels past the second get silence.
    const std::vector<Case> cases = {
        {"stereo i16 in one block", SampleFormat::I16, 2, 512, 256, 256, {1.0f}, {-1.0f}, {256}, {{32767, -32768}}, {}},
        {"four blocks in order", SampleFormat::I16, 2, 512, 64, 256, {0.125f, 0.25f, 0.5f, -0.5f}, {-0.125f}, {64, 64, 64, 64},
         {{4096, -4096}, {8192, -4096}, {16384, -4096}, {-16384, -4096}}, {}},
        {"truncates toward zero", SampleFormat::I16, 2, 8, 256, 256, {-0.00002f}, {0.99999f}, {4}, {{0, 32767}}, {}},
        {"mono mean", SampleFormat::I16, 1, 256, 256, 256, {1.0f}, {0.0f}, {256}, {{16384}}, {}},
        {"no channel count plays mono", SampleFormat::I16, 0, 4, 256, 256, {0.5f}, {-0.5f}, {4}, {{0}}, {}},
        {"four channels u16", SampleFormat::U16, 4, 64, 256, 256, {1.0f}, {-1.0f}, {16}, {{65535, 0, 32768, 32768}}, {}},
        {"u8 zero and NaN", SampleFormat::U8, 2, 16, 256, 256, {0.0f}, {kNaN}, {8}, {{128, 128}}, {}},
        {"u8 infinity and 2.0", SampleFormat::U8, 2, 16, 256, 256, {kInf}, {2.0f}, {8}, {{128, 255}}, {}},
        {"u8 minus infinity and -1", SampleFormat::U8, 2, 16, 256, 256, {-kInf}, {-1.0f}, {8}, {{128, 0}}, {}},
        {"f32 clamps", SampleFormat::F32, 2, 16, 256, 256, {1.5f}, {-3.0f}, {8}, {{1.0, -1.0}}, {}},
        {"f64 widens", SampleFormat::F64, 2, 16, 256, 256, {0.25f}, {kNaN}, {8}, {{0.25, 0.0}}, {}},
        {"5 samples at max_block 2", SampleFormat::I16, 2, 5, 2, 256, {0.5f}, {-0.5f}, {2}, {{16384, -16384}}, {0}},
        {"partial frame in u16", SampleFormat::U16, 2, 7, 256, 256, {0.0f}, {0.0f}, {3}, {{32768, 32768}}, {32768}},
        {"empty render buffers", SampleFormat::U8, 2, 32, 256, 0, {1.0f}, {1.0f}, {}, {}, std::vector<long double>(32, 128)},
        {"max_block 0", SampleFormat::U16, 2, 8, 0, 256, {1.0f}, {1.0f}, {}, {}, std::vector<long double>(8, 32768)},
        {"i8 extremes", SampleFormat::I8, 2, 4, 256, 256, {1.0f}, {-1.0f}, {2}, {{127, -128}}, {}},
        {"i32 extremes", SampleFormat::I32, 2, 4, 256, 256, {1.0f}, {-1.0f}, {2}, {{2147483647, -2147483648.0L}}, {}},
        {"u32 extremes", SampleFormat::U32, 2, 4, 256, 256, {1.0f}, {-1.0f}, {2}, {{4294967295.0L, 0}}, {}},
        {"i64 extremes", SampleFormat::I64, 3, 6, 256, 256, {1.0f}, {-1.0f}, {2}, {{kI64Max, kI64Min, 0}}, {}},
        {"u64 extremes", SampleFormat::U64, 3, 6, 256, 256, {1.0f}, {-1.0f}, {2}, {{kU64Max, 0, kU64Half}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> calls;
        const std::vector<long double> out = run_format(c, calls);
        EXPECT_EQ(calls, c.expected_calls);
        std::vector<long double> expected;
        for (std::size_t k = 0; k < c.expected_calls.size(); ++k) {
            // Repeats the frame once for every frame of call k. The four-block case gives 4 * 64
            // frames of two samples, the full 512.
            for (std::size_t j = 0; j < c.expected_calls[k]; ++j) {
                const auto& frame = c.frame_per_call[k];
                expected.insert(expected.end(), frame.begin(), frame.end());
            }
        }
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(OutputCallback, ChecksTheClockWithTheBufferFrames) {
    OutputCallbackState<ScriptedRenderer> state;
    state.renderer = std::make_unique<ScriptedRenderer>(ScriptedRenderer{{0.0f}, {0.0f}, {}});
    state.left.assign(64, 0.0f);
    state.right.assign(64, 0.0f);
    state.channels = 2;
    state.max_block = 64;
    // Only the first half of the returned pair is kept; the second is destroyed at the end of this
    // statement.
    state.clock = new_playback_clock(true, PlaybackStream{"test", 48000, 64}).first;
    ASSERT_TRUE(state.clock);
    std::vector<std::int16_t> buffer(511);  // 255 whole frames and one spare sample
    fill_output_buffer(std::span(buffer), state, 48000);
    // A single callback does not finish the clock check, so the clock is still held and its
    // counters can be read.
    ASSERT_TRUE(state.clock);
    EXPECT_EQ(state.clock->callbacks, 1u);
    EXPECT_EQ(state.clock->window_frames, 255u);
    // 255 frames in blocks of at most 64 make three full blocks and one of 63. The spare sample
    // never reaches the renderer.
    EXPECT_EQ(state.renderer->calls, (std::vector<std::size_t>{64, 64, 64, 63}));
    EXPECT_EQ(buffer.back(), 0);
}

}  // namespace
}  // namespace tv::audio::testing
