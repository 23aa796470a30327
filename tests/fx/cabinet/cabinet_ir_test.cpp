/*
 * Checks cabinet impulse response handling from raw WAV bytes to loudness-normalised samples. The
 * decode tests build WAV images in memory from tables, write them to a temporary directory, decode
 * them by path and compare the exact error text or the exact floats. Further tests call the shape
 * check, the channel average and the normaliser directly on plain vectors; the normaliser is
 * measured against magnitudes summed here the slow, direct way. The last test compares files that
 * sox writes in several sample formats, and is skipped where sox is absent.
 */
#include "fx/cabinet/cabinet_ir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tv_test/alloc_counter.hpp"
#include "tv_test/temp_dir.hpp"
#include "tv_test/wav_bytes.hpp"

namespace {

using tv::fx::AudioError;
using tv::fx::AudioErrorKind;
using namespace tv::test::wav;
using tv::test::TempDir;
using Channels = std::vector<std::vector<float>>;

// Used as decoder and shape-check input, never as an expected value: NaN compares unequal to
// itself, so an expected vector holding it could not match.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();


// Fills in the first marker and leaves a text without one unchanged, so the case loops can pass
// both open errors, which name the file, and sample errors, which do not.
std::string replace_path(std::string text, const std::string& path) {
    const std::string marker = "{path}";
    if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), path);
    return text;
}

// Leaves the marker in place, because the case tables are built before the temporary directory
// that determines the path.
std::string open_error(const std::string& reader_text) {
    return "decode failed: failed to open cabinet impulse response WAV {path}: " + reader_text;
}

// Header faults surface while the file is being opened, so their reason is nested inside the open
// error and carries the path too.
std::string ill_formed(const std::string& reason) { return open_error("Ill-formed WAVE file: " + reason); }

// Failures met while reading samples, after the header was accepted. Which of the two wrappers a
// case uses therefore also fixes the stage at which the decoder must refuse the file.
std::string sample_error(const std::string& reader_text) {
    return "decode failed: failed to read cabinet impulse response sample: " + reader_text;
}

// The smallest ordinary layout, a format chunk followed by its data. The caller must pick data
// bytes that suit the format, or break that match on purpose.
Bytes data_only(const Fmt& f, const Bytes& data) { return riff({{"fmt ", fmt16(f)}, {"data", data}}); }

// Cuts a chunk body short: a 16-byte format body cut to 14 is below the minimum size. A larger n
// would pad with zeros instead, since resize grows as well as shrinks.
Bytes first_bytes(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    append(a, b);
    return a;
}

// One file that must be refused. Both the kind and the full text are compared, so a reworded
// message fails the test even if the kind is still right.
struct DecodeErrorCase {
    const char* name;
    Bytes file;
    AudioErrorKind kind;
    std::string display;  // "{path}" stands for the file's path
};

TEST(CabinetIrDecode, RefusesBrokenAndUnsupportedFilesWithTheirTexts) {
    // One sample that fits the default 16-bit mono format, so in the cases using it the header is
    // what causes the refusal.
    const Bytes one16 = i16_samples({1});
    // The cases also pin which stage refuses. A plain 64-bit float header fails at opening, while
    // the extensible form gets past that and is refused as an unsupported format. A 40-bit integer
    // passes the multiple-of-8 rule and is then refused for its depth. Three 16-bit samples in two
    // channels are whole samples but one and a half frames, hence the chunk length error.
    const std::vector<DecodeErrorCase> cases = {
        {"riff tag", riff({{"fmt ", fmt16({})}, {"data", one16}}, "RIFX"), AudioErrorKind::DecodeFailed,
         ill_formed("no RIFF tag found")},
        {"wave tag", riff({{"fmt ", fmt16({})}, {"data", one16}}, "RIFF", "AVI "), AudioErrorKind::DecodeFailed,
         ill_formed("no WAVE tag found")},
        {"data before fmt", riff({{"data", one16}, {"fmt ", fmt16({})}}), AudioErrorKind::DecodeFailed,
         ill_formed("missing fmt chunk")},
        {"fmt of 14 bytes", riff({{"fmt ", first_bytes(fmt16({}), 14)}, {"data", one16}}),
         AudioErrorKind::DecodeFailed, ill_formed("invalid fmt chunk size")},
        {"zero channels", data_only({.channels = 0}, one16), AudioErrorKind::DecodeFailed,
         ill_formed("file contains zero channels")},
        {"24 bits in 2 bytes", data_only({.bits = 24, .container_bytes = 2}, one16), AudioErrorKind::DecodeFailed,
         ill_formed("sample bits exceeds size of sample")},
        {"byte rate", data_only({.byte_rate = 1234}, one16), AudioErrorKind::DecodeFailed,
         ill_formed("inconsistent fmt chunk")},
        {"12 bits", data_only({.bits = 12, .container_bytes = 2}, one16), AudioErrorKind::DecodeFailed,
         ill_formed("bits per sample is not a multiple of 8")},
        {"0 bits", data_only({.bits = 0, .container_bytes = 2}, one16), AudioErrorKind::DecodeFailed,
         ill_formed("bits per sample is 0")},
        {"32-bit pcm in WAVEFORMATEX", riff({{"fmt ", fmt18({.bits = 32})}, {"data", i32_samples({1})}}),
         AudioErrorKind::DecodeFailed, ill_formed("bits per sample is not 8 or 16")},
        {"pcm fmt of 20 bytes", riff({{"fmt ", concat(fmt18({}), Bytes(2))}, {"data", one16}}),
         AudioErrorKind::DecodeFailed, ill_formed("unexpected fmt chunk size")},
        {"float fmt of 40 bytes",
         riff({{"fmt ", concat(fmt16({.tag = kFloat, .bits = 32}), Bytes(24))}, {"data", f32_samples({0.f})}}),
         AudioErrorKind::DecodeFailed, ill_formed("unexpected fmt chunk size")},
        {"extensible fmt of 18 bytes", riff({{"fmt ", fmt18({.tag = kExtensible})}, {"data", one16}}),
         AudioErrorKind::DecodeFailed, ill_formed("unexpected fmt chunk size")},
        {"extensible cbSize 20", riff({{"fmt ", fmt_ext({}, 16, SubFormat::Pcm, 20)}, {"data", one16}}),
         AudioErrorKind::DecodeFailed, ill_formed("unexpected WAVEFORMATEXTENSIBLE size")},
        {"float cbSize 2", riff({{"fmt ", fmt18({.tag = kFloat, .bits = 32}, 2)}, {"data", f32_samples({0.f})}}),
         AudioErrorKind::DecodeFailed, ill_formed("unexpected WAVEFORMATEX size")},
        {"64-bit float", data_only({.tag = kFloat, .bits = 64}, Bytes(8)), AudioErrorKind::DecodeFailed,
         ill_formed("bits per sample is not 32")},
        {"data of 3 bytes", data_only({}, Bytes(3)), AudioErrorKind::DecodeFailed,
         ill_formed("data chunk length is not a multiple of sample size")},
        {"half a stereo frame", data_only({.channels = 2}, i16_samples({1, 2, 3})), AudioErrorKind::DecodeFailed,
         ill_formed("invalid data chunk length")},
        {"adpcm", data_only({.tag = 2, .bits = 16}, one16), AudioErrorKind::DecodeFailed,
         open_error("The wave format of the file is not supported.")},
        {"extensible sub-format", riff({{"fmt ", fmt_ext({}, 16, SubFormat::Other)}, {"data", one16}}),
         AudioErrorKind::DecodeFailed, open_error("The wave format of the file is not supported.")},
        {"ends in the RIFF header", Bytes{'R', 'I', 'F', 'F', 0x10, 0x00}, AudioErrorKind::DecodeFailed,
         open_error("Failed to read enough bytes.")},
        {"no data chunk", riff({{"fmt ", fmt16({})}}), AudioErrorKind::DecodeFailed,
         open_error("Failed to read enough bytes.")},
        {"chunk runs past the end", riff({{"fmt ", fmt16({})}, {"LIST", Bytes(4), 1000}}),
         AudioErrorKind::DecodeFailed, open_error("Failed to read enough bytes.")},
        {"fmt cut short", riff({{"fmt ", Bytes(10), 16}}), AudioErrorKind::DecodeFailed,
         open_error("Failed to read enough bytes.")},
        {"40-bit integer", data_only({.bits = 40}, Bytes(5)), AudioErrorKind::UnsupportedFormat,
         "unsupported format: unsupported integer WAV bit depth for cabinet IR: 40"},
        {"extensible 64-bit float", riff({{"fmt ", fmt_ext({.bits = 64}, 64, SubFormat::Float)}, {"data", Bytes(8)}}),
         AudioErrorKind::UnsupportedFormat, "unsupported format: unsupported float WAV bit depth for cabinet IR: 64"},
        {"empty data chunk", data_only({}, {}), AudioErrorKind::InvalidInput,
         "invalid input: cabinet impulse response WAV contains no samples"},
        {"data cut short", riff({{"fmt ", fmt16({})}, {"data", Bytes(3), 8, false}}), AudioErrorKind::DecodeFailed,
         sample_error("Failed to read enough bytes.")},
        {"sample rate 0", data_only({.rate = 0}, one16), AudioErrorKind::UnsupportedSampleRate,
         "unsupported sample rate: 0"},
        {"20 valid bits", riff({{"fmt ", fmt_ext({.bits = 24}, 20, SubFormat::Pcm)}, {"data", i24_samples({1})}}),
         AudioErrorKind::DecodeFailed, sample_error("The wave format of the file is not supported.")},
        {"16 bits in 4 bytes", data_only({.bits = 16, .container_bytes = 4}, Bytes(4)), AudioErrorKind::DecodeFailed,
         sample_error("The wave format of the file is not supported.")},
        {"32 bits in 8 bytes", data_only({.bits = 32, .container_bytes = 8}, Bytes(8)), AudioErrorKind::DecodeFailed,
         sample_error("The sample has more bits than the destination type.")},
        // Declaring more than the loader takes is no proof of size: 4 samples are there.
        {"declares more samples than the loader takes",
         riff({{"fmt ", fmt16({.bits = 8})}, {"data", Bytes(4), 80u * 1024u * 1024u, false}}),
         AudioErrorKind::DecodeFailed, sample_error("Failed to read enough bytes.")},
    };

    // The cases share one file name in this directory, so each must write its own bytes before
    // decoding.
    TempDir dir("tv-cabinet");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.wav");
        write_file(path, c.file);
        auto result = tv::fx::decode_cabinet_ir_wav(path);
        // Must stop here on an unexpected success: asking a result that holds a value for its
        // error is not valid.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().display(), replace_path(c.display, path));
    }
}

// One file that must be accepted. The expected samples are one vector per channel, not interleaved
// as they are in the file.
struct DecodeCase {
    const char* name;
    Bytes file;
    Channels expected;
};

// Pins the scaling exactly, without a tolerance. Integers are divided by the largest positive
// value, so 16384 becomes 16384/32767, and -32768, which would land just below -1, is clamped to
// -1. Eight-bit samples are first centred on 128: 192 gives 64/127. Floats outside the range are
// clamped, and NaN and both infinities become 0.
TEST(CabinetIrDecode, ConvertsEverySampleFormatToCleanFloats) {
    // This is the next float above 0.5, not 0.5 itself. A decoder that divided by 8388608 instead
    // of 8388607 would produce 0.5 and fail the exact comparison.
    const float q24 = 4194304.0f / 8388607.0f;
    // Besides the scaling, the table covers containers and chunk layout. The stereo data 32767, 0,
    // -32768, 16384 is two frames, so the first channel gets 1 and -1 and the second gets 0 and
    // 16384/32767. An odd-sized chunk may lack its pad byte, in which case the next chunk starts
    // at an odd offset and must still be found.
    const std::vector<DecodeCase> cases = {
        {"8-bit unsigned", data_only({.bits = 8}, u8_samples({128, 255, 0, 192})),
         {{0.0f, 1.0f, -1.0f, 64.0f / 127.0f}}},
        {"16-bit", data_only({}, i16_samples({32767, -32768, 16384, 0})), {{1.0f, -1.0f, 16384.0f / 32767.0f, 0.0f}}},
        {"24-bit packed", data_only({.bits = 24}, i24_samples({8388607, -8388608, 4194304, -1})),
         {{1.0f, -1.0f, q24, -1.0f / 8388607.0f}}},
        {"24-bit in 4-byte extensible container",
         riff({{"fmt ", fmt_ext({.bits = 32}, 24, SubFormat::Pcm)},
               {"data", i24_in_4_samples({8388607, -8388608, 4194304, -1}, 0x5A)}}),
         {{1.0f, -1.0f, q24, -1.0f / 8388607.0f}}},
        {"24-bit in 4-byte plain container",
         data_only({.bits = 24, .container_bytes = 4}, i24_in_4_samples({4194304, -4194304})), {{q24, -q24}}},
        {"32-bit", data_only({.bits = 32}, i32_samples({-2147483648LL, 1073741824, 2147483647, 0})),
         {{-1.0f, 0.5f, 1.0f, 0.0f}}},
        {"float", data_only({.tag = kFloat, .bits = 32}, f32_samples({0.25f, 1.5f, kNan, kInf, -kInf, -2.0f, -0.5f})),
         {{0.25f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -0.5f}}},
        {"float in WAVEFORMATEX", riff({{"fmt ", fmt18({.tag = kFloat, .bits = 32})}, {"data", f32_samples({0.125f})}}),
         {{0.125f}}},
        {"extensible 16-bit", riff({{"fmt ", fmt_ext({}, 16, SubFormat::Pcm)}, {"data", i16_samples({16384})}}),
         {{16384.0f / 32767.0f}}},
        {"extensible without valid bits", riff({{"fmt ", fmt_ext({}, 0, SubFormat::Pcm)}, {"data", i16_samples({-16384})}}),
         {{-16384.0f / 32767.0f}}},
        {"extensible float", riff({{"fmt ", fmt_ext({.bits = 32}, 32, SubFormat::Float)}, {"data", f32_samples({-0.75f})}}),
         {{-0.75f}}},
        {"pcm WAVEFORMATEX with stray cbSize", riff({{"fmt ", fmt18({}, 7)}, {"data", i16_samples({100})}}),
         {{100.0f / 32767.0f}}},
        {"pcm fmt of 40 bytes", riff({{"fmt ", concat(fmt18({.bits = 24}, 22), Bytes(22))}, {"data", i24_samples({4194304})}}),
         {{q24}}},
        {"stereo de-interleaved", data_only({.channels = 2}, i16_samples({32767, 0, -32768, 16384})),
         {{1.0f, -1.0f}, {0.0f, 16384.0f / 32767.0f}}},
        {"three channels", data_only({.channels = 3, .bits = 8}, u8_samples({255, 128, 0})), {{1.0f}, {0.0f}, {-1.0f}}},
        {"other chunks around", riff({{"LIST", Bytes(5, 'x')},
                                      {"fmt ", fmt16({})},
                                      {"fact", i32_samples({1})},
                                      {"data", i16_samples({-32767})},
                                      {"junk", Bytes(7)}}),
         {{-1.0f}}},
        {"odd chunk without its pad byte", riff({{"LIST", Bytes(3, 'x'), std::nullopt, false},
                                                 {"fmt ", fmt16({})},
                                                 {"data", i16_samples({32767})}}),
         {{1.0f}}},
    };

    TempDir dir("tv-cabinet");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.wav");
        write_file(path, c.file);
        auto result = tv::fx::decode_cabinet_ir_wav(path);
        // The streamed error text is evaluated only when the assertion fails, which is the only
        // time the result holds an error.
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(result->channels(), c.expected);
        // No case in the table sets a rate, so this relies on the format helper's default being
        // 48000.
        EXPECT_EQ(result->sample_rate(), 48000u);
        EXPECT_EQ(result->source(), path);
    }
}

// The tail of these messages is the operating system's own text for a missing file and for a
// directory, so a change in how the decoder reports system errors shows up here.
TEST(CabinetIrDecode, ReportsTheSystemErrorForFilesThatCannotBeRead) {
    TempDir dir("tv-cabinet");
    const std::string missing = dir.file("missing.wav");
    auto absent = tv::fx::decode_cabinet_ir_wav(missing);
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error().display(),
              "decode failed: failed to open cabinet impulse response WAV " + missing + ": No such file or directory");

    // The name ends like a WAV file but belongs to a directory. On Linux, opening a directory for
    // reading can succeed and the read then fails, yet the message must still be the open error
    // with the path.
    const std::string folder = dir.file("folder.wav");
    std::filesystem::create_directory(folder);
    auto directory = tv::fx::decode_cabinet_ir_wav(folder);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().display(),
              "decode failed: failed to open cabinet impulse response WAV " + folder + ": Is a directory");
}

// A header may claim any size; memory must follow what the file really holds.
TEST(CabinetIrDecode, NeverAllocatesFromDeclaredSizes) {
    struct Case {
        const char* name;
        Bytes file;
        std::string display;
    };
    // The first case declares 96 Mi bytes, which is 48 Mi 16-bit samples. That is below the
    // 67108864-sample limit, so a check of the declared count alone would let it through; running
    // out of real bytes has to stop it. The unknown chunk fails earlier, while the decoder looks
    // for the data, so it has an open error.
    const std::vector<Case> cases = {
        {"48 Mi declared samples, 8 present",
         riff({{"fmt ", fmt16({})}, {"data", i16_samples({1, 2, 3, 4, 5, 6, 7, 8}), 96u * 1024u * 1024u, false}}),
         sample_error("Failed to read enough bytes.")},
        {"4 GiB declared samples", riff({{"fmt ", fmt16({.bits = 8})}, {"data", Bytes(4), 0xFFFFFFFFu, false}}),
         sample_error("Failed to read enough bytes.")},
        {"1 KB file declaring 0xFFFFFFF0 bytes",
         riff({{"fmt ", fmt16({})}, {"data", Bytes(1000), 0xFFFFFFF0u, false}}), sample_error("Failed to read enough bytes.")},
        {"4 GiB unknown chunk", riff({{"fmt ", fmt16({})}, {"LIST", Bytes(4), 0xFFFFFFFEu, false}}),
         open_error("Failed to read enough bytes.")},
    };
    TempDir dir("tv-cabinet");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("claims.wav");
        write_file(path, c.file);
        // Created after the file is written, so that building and writing the test bytes does not
        // count against the decoder.
        tv::test::AllocationCounter counter;
        auto result = tv::fx::decode_cabinet_ir_wav(path);
        // Read straight after decoding, before the checks below build strings of their own.
        const std::size_t bytes = counter.bytes();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), replace_path(c.display, path));
        // One MiB leaves room for stream buffers and messages, but is far below what reserving
        // memory for any of the declared sizes would take.
        EXPECT_LT(bytes, 1u << 20);
    }
}

// Only samples the file really holds make it too large: one past the limit.
TEST(CabinetIrDecode, RefusesAFileThatHoldsMoreSamplesThanItTakes) {
    TempDir dir("tv-cabinet");
    const std::string path = dir.file("huge.wav");
    // The smallest count that must be refused: 67108864 is still within the limit, 67108865 is
    // not.
    const std::uint32_t present = tv::fx::kMaxCabinetIrSamples + 1;
    // With 8-bit mono a sample is one byte, so the sample count is also the declared byte count.
    // The chunk carries no bytes yet, and its last flag leaves out the pad byte that an odd count
    // would call for, so the samples start exactly at the end of this header.
    const Bytes header = riff({{"fmt ", fmt16({.bits = 8})}, {"data", {}, present, false}});
    write_file(path, header);
    // Sparse: the samples read as silence without taking disk space.
    std::filesystem::resize_file(path, header.size() + present);
    auto result = tv::fx::decode_cabinet_ir_wav(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              "invalid input: cabinet impulse response WAV is too large: more than 67108864 samples");
}

// Input for the shape check alone, with no file involved.
struct ShapeCase {
    const char* name;
    std::uint32_t rate;
    Channels channels;
    std::string display;  // empty: accepted
};

// The checks have a fixed order: rate, then channels, then frames. A rate of 0 together with no
// channels breaks two rules, and the rate is the one reported.
TEST(CabinetIrShape, ChecksRateChannelsAndFramesInOrder) {
    const std::vector<ShapeCase> cases = {
        {"rate 0 first", 0, {}, "unsupported sample rate: 0"},
        {"rate 0 with data", 0, {{0.5f}}, "unsupported sample rate: 0"},
        {"no channels", 48000, {}, "invalid input: cabinet impulse response must contain at least one channel"},
        {"no frames", 48000, {{}}, "invalid input: cabinet impulse response must contain at least one frame"},
        {"100 and 99 frames", 48000, {std::vector<float>(100), std::vector<float>(99)},
         "invalid input: cabinet impulse response channels must have the same frame count"},
        {"two equal channels", 96000, {std::vector<float>(100), std::vector<float>(100)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = tv::fx::check_cabinet_ir_shape(c.rate, c.channels, std::nullopt);
        if (c.display.empty()) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->sample_rate(), c.rate);
            // Taking the first channel is valid because the accepted case has channels; the case
            // without any goes to the other branch.
            EXPECT_EQ(result->frames(), c.channels.front().size());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().display(), c.display);
        }
    }
    // Compares the whole error value rather than its text, so the payload and the equality
    // operator are covered as well.
    auto rate0 = tv::fx::check_cabinet_ir_shape(0, {{1.0f}}, std::nullopt);
    ASSERT_FALSE(rate0.has_value());
    EXPECT_EQ(rate0.error(), AudioError::unsupported_sample_rate(0));
}

// Infinities become 0 and are not clamped to the nearest limit, whereas finite values out of range
// are clamped: 1.5 gives 1 and -3 gives -1. Both channels are cleaned, not just the first.
TEST(CabinetIrShape, CleansSamplesAndKeepsTheSource) {
    auto ir = tv::fx::check_cabinet_ir_shape(44100, {{kNan, 1.5f, -kInf, -0.25f}, {kInf, -3.0f, 0.75f, 1.0f}},
                                             std::string("cab.wav"));
    ASSERT_TRUE(ir.has_value());
    EXPECT_EQ(ir->channels(), (Channels{{0.0f, 1.0f, 0.0f, -0.25f}, {0.0f, -1.0f, 0.75f, 1.0f}}));
    EXPECT_EQ(ir->source(), std::optional<std::string>("cab.wav"));
}

// Besides the text, this pins the number behind each kind listed, from 0 to 5. Reordering the
// enumerators or inserting one among them fails here even if the messages stay the same.
TEST(AudioErrorDisplay, JoinsPrefixAndPayload) {
    struct Case {
        AudioError error;
        AudioErrorKind kind;
        int tag;
        std::string display;
    };
    const std::vector<Case> cases = {
        {AudioError::unsupported_sample_rate(44100), AudioErrorKind::UnsupportedSampleRate, 0,
         "unsupported sample rate: 44100"},
        {AudioError::invalid_input("x"), AudioErrorKind::InvalidInput, 1, "invalid input: x"},
        {AudioError::backend_unavailable("no codec"), AudioErrorKind::BackendUnavailable, 2,
         "backend unavailable: no codec"},
        {AudioError::decode_failed("bad"), AudioErrorKind::DecodeFailed, 3, "decode failed: bad"},
        {AudioError::unsupported_channel_layout("5.1"), AudioErrorKind::UnsupportedChannelLayout, 4,
         "unsupported channel layout: 5.1"},
        {AudioError::unsupported_format("mp3"), AudioErrorKind::UnsupportedFormat, 5, "unsupported format: mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind);
        EXPECT_EQ(static_cast<int>(c.error.kind), c.tag);
        EXPECT_EQ(c.error.display(), c.display);
    }
}

TEST(CabinetIrResponse, AveragesTheChannels) {
    struct Case {
        const char* name;
        Channels channels;
        std::vector<float> expected;
    };
    // Equality is exact, so the expected three-channel value is written as the sum in channel
    // order times the float 1/3. Dividing by 3 or adding in another order could round differently.
    const std::vector<Case> cases = {
        {"mono unchanged", {{0.3f, -0.7f, 0.1f}}, {0.3f, -0.7f, 0.1f}},
        {"stereo", {{1.0f, 0.5f}, {0.0f, -0.5f}}, {0.5f, 0.0f}},
        {"three channels", {{0.6f}, {0.3f}, {0.0f}}, {(0.6f + 0.3f + 0.0f) * (1.0f / 3.0f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ir = tv::fx::check_cabinet_ir_shape(48000, c.channels, std::nullopt);
        ASSERT_TRUE(ir.has_value());
        EXPECT_EQ(tv::fx::cabinet_ir_response(*ir), c.expected);
    }
}

// Independent reference: magnitudes of the DTFT at k * pi / 256 with std::polar.
std::vector<double> reference_magnitudes(const std::vector<float>& x) {
    // Bins 0 to 256 cover zero frequency up to and including Nyquist, so bin k lies at k * rate /
    // 512 Hz.
    std::vector<double> m(257);
    for (int k = 0; k <= 256; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            // The sum runs over the whole input, including samples past index 511, so the
            // 600-sample noise is measured in full. Doubles keep rounding well below the
            // tolerances used by the callers.
            sum += static_cast<double>(x[n]) * std::polar(1.0, -k * std::numbers::pi * static_cast<double>(n) / 256.0);
        }
        m[k] = std::abs(sum);
    }
    return m;
}

// Works on its own copy because sorting would destroy the bin order. With an even count it takes
// the upper of the two middle values: 42 bins give index 21. The input must not be empty.
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(CabinetIrNormalize, MeetsTheBandMedianOrThePeakCap) {
    // In-band bins per rate, from the loudness rule's band table.
    struct Band {
        std::uint32_t rate;
        int b0;
        int b1;
    };
    // Both ends are inclusive. At 48000 a bin is 93.75 Hz wide, so 2 to 43 spans 187.5 to 4031.25
    // Hz. At 8000 the last bin, 256, is Nyquist itself.
    const std::vector<Band> bands = {{1000, 10, 256}, {8000, 10, 256}, {44100, 2, 46},
                                     {48000, 2, 43},  {96000, 1, 21},  {192000, 1, 11}};

    std::vector<float> decaying(600);
    // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same noise on each run.
    // The top 24 bits fit a float exactly, so r lies from -0.5 up to but not including 0.5, and
    // the envelope falls by a factor of e every 80 samples.
    std::uint32_t seed = 7;
    for (std::size_t n = 0; n < decaying.size(); ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float r = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        decaying[n] = r * std::exp(-static_cast<float>(n) / 80.0f);
    }
    // A quiet flat response with a loud burst near Nyquist: the cap must win.
    std::vector<float> bursty(120, 0.0f);
    bursty[0] = 0.01f;
    // The alternating signs add up in phase at Nyquist: 100 samples of 0.01 plus the first sample
    // give a magnitude of 1.01 in bin 256, while they largely cancel at low frequencies.
    for (std::size_t n = 20; n < 120; ++n) bursty[n] += (n % 2 == 0 ? 0.01f : -0.01f);

    struct Shape {
        const char* name;
        std::vector<float> samples;
    };
    const std::vector<Shape> shapes = {{"decaying noise", decaying}, {"quiet with a Nyquist burst", bursty}};

    for (const auto& band : bands) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(band.rate));
            const auto before = reference_magnitudes(shape.samples);
            const double peak = *std::max_element(before.begin(), before.end());
            // The peak is taken over the full spectrum but the median only over the band. The
            // extra 1 makes the exclusive end iterator include bin b1.
            const double median = median_of(std::vector<double>(before.begin() + band.b0, before.begin() + band.b1 + 1));

            // The normaliser works in place, so it gets a copy and the shape stays intact for the
            // next rate.
            std::vector<float> out = shape.samples;
            tv::fx::normalize_cabinet_ir(out, band.rate);
            const auto after = reference_magnitudes(out);
            const double peak_after = *std::max_element(after.begin(), after.end());
            const double median_after =
                median_of(std::vector<double>(after.begin() + band.b0, after.begin() + band.b1 + 1));
            // Scaling the median to 1 would leave the peak at peak / median. When that exceeds 3.5
            // the gain is limited so that the peak lands on 3.5, and the median then stays below
            // 1; otherwise the median must reach 1.
            if (peak / median > 3.5) {
                EXPECT_NEAR(peak_after, 3.5, 3.5e-6);
            } else {
                EXPECT_NEAR(median_after, 1.0, 1e-6);
                EXPECT_LE(peak_after, 3.5 + 1e-6);
            }
        }
    }
    // The burst really is loud against its band, so the cap case is exercised.
    const auto m = reference_magnitudes(bursty);
    // Bins 2 to 43, the band for 48000; the end of the range is exclusive.
    EXPECT_GT(*std::max_element(m.begin(), m.end()) / median_of(std::vector<double>(m.begin() + 2, m.begin() + 44)), 20.0);
}

TEST(CabinetIrNormalize, KnownResponses) {
    struct Case {
        const char* name;
        std::vector<float> in;
        std::uint32_t rate;
        std::vector<float> expected;
    };
    // A single sample at index 0 has the same magnitude in each bin, equal to its own size. Median
    // and peak then coincide, so the expected gain is simply 1 divided by that sample: 1 for the
    // unit impulse and 2 for the half one.
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> half = impulse;
    half[0] = 0.5f;
    std::vector<float> quiet = impulse;
    quiet[0] = 0.01f;
    // Silence and signals below about 1.19e-7 must come back untouched, since scaling by the
    // inverse of such a median would divide by zero or blow up noise. The quiet case has no
    // expected vector, which selects the tolerant check below.
    const std::vector<Case> cases = {
        {"empty", {}, 48000, {}},
        {"zeros", std::vector<float>(32, 0.0f), 48000, std::vector<float>(32, 0.0f)},
        {"below 2^-23", {1e-8f, 0.0f}, 48000, {1e-8f, 0.0f}},
        {"unit impulse at 48000", impulse, 48000, impulse},
        {"unit impulse at 8000", impulse, 8000, impulse},
        {"half impulse doubled", half, 44100, impulse},
        {"quiet impulse raised to 1", quiet, 96000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out = c.in;
        tv::fx::normalize_cabinet_ir(out, c.rate);
        // An input with samples but no expected vector is checked with a tolerance, as 0.01 has no
        // exact float form. The empty input also has an empty expectation, and the second
        // condition sends it to the exact comparison.
        if (c.expected.empty() && !c.in.empty()) {
            EXPECT_NEAR(out[0], 1.0f, 1e-6f);
        } else {
            EXPECT_EQ(out, c.expected);
        }
    }
}

// Files written by another tool must decode to the same signal whatever their
// sample format.
TEST(CabinetIrDecode, ReadsFilesWrittenBySox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    TempDir dir("tv-cabinet");
    struct Format {
        const char* name;
        const char* args;
        float tolerance;
    };
    // The float entry must stay first: its decoded signal is the reference for the others, so its
    // own tolerance is not applied. The integer tolerances lie above one quantisation step, for
    // example 1/127, about 0.0079, against 0.01 for 8 bits.
    const std::vector<Format> formats = {
        {"float", "-b 32 -e floating-point", 0.0f},  {"8-bit", "-b 8 -e unsigned-integer", 1e-2f},
        {"16-bit", "-b 16 -e signed-integer", 1e-4f}, {"24-bit", "-b 24 -e signed-integer", 1e-6f},
        {"32-bit", "-b 32 -e signed-integer", 1e-6f},
    };
    struct Layout {
        const char* name;
        unsigned rate;
        unsigned channels;
        const char* synth;
    };
    // Four channels make sox write the extensible header.
    const std::vector<Layout> layouts = {
        {"mono 44100", 44100, 1, "sine 1000"},
        {"stereo 48000", 48000, 2, "sine 1000 sine 300"},
        {"quad 96000", 96000, 4, "sine 1000 sine 300 square 200 sine 5000"},
    };
    for (const auto& layout : layouts) {
        // Starts empty for each layout, because rate, channel count and signal differ between
        // layouts.
        std::optional<tv::fx::CabinetIr> reference;  // the float file
        for (const auto& format : formats) {
            SCOPED_TRACE(std::string(layout.name) + " " + format.name);
            const std::string path = dir.file(std::string(format.name) + ".wav");
            // Dither is switched off with -D, since its added noise would differ between formats.
            // The quotes keep a path with spaces in one piece for the shell, and -n means sox
            // generates the signal without an input file.
            const std::string command = "sox -D -n -r " + std::to_string(layout.rate) + " -c " +
                                        std::to_string(layout.channels) + " " + format.args + " '" + path +
                                        "' synth 0.05 " + layout.synth + " vol 0.5 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            auto ir = tv::fx::decode_cabinet_ir_wav(path);
            ASSERT_TRUE(ir.has_value()) << ir.error().display();
            EXPECT_EQ(ir->sample_rate(), layout.rate);
            ASSERT_EQ(ir->channels().size(), layout.channels);
            // The tone lasts 0.05 seconds, a twentieth of the rate: 2205 frames at 44100 and 4800
            // at 96000.
            EXPECT_EQ(ir->frames(), layout.rate / 20);
            if (!reference) {
                const auto& first = ir->channels().front();
                // The signal is scaled to half volume, so its peak should be near 0.5. Without
                // this check, a decoder that returned silence for all formats would pass the
                // comparisons.
                EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.45f);
                // The decoded object is moved from here, so neither it nor the alias to its first
                // channel may be used afterwards; the loop goes straight on to the next format.
                reference.emplace(std::move(*ir));
                continue;
            }
            for (std::size_t c = 0; c < layout.channels; ++c) {
                const auto& want = reference->channels()[c];
                const auto& got = ir->channels()[c];
                // Tracks the largest difference in the channel, so a mismatch gives one failure
                // per channel, not one per sample.
                float worst = 0.0f;
                for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
                EXPECT_LE(worst, format.tolerance) << "channel " << c;
            }
        }
    }
}

}  // namespace
