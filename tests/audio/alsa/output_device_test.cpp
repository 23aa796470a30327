/*
 * Checks how output and input devices are listed, opened and given a default configuration,
 * against a fake host and so without sound hardware. Tests fill the host with device specs, call
 * the listing or opening functions, and compare complete results, including the wording of errors.
 * Since the fake devices share their specs with the test, a test can change a spec between two
 * calls or read its counters afterwards to see which queries were made.
 */
#include "audio/alsa/output_device.hpp"

#include <gtest/gtest.h>

#include "audio/alsa/audio_error.hpp"
#include "audio/alsa/device_lists.hpp"
#include "tv_test/fake_stream_host.hpp"

namespace tv::audio {
namespace {

using test::FakeStreamHost;

const SupportedConfigRange kStereoF32{2, 8000, 192000, BufferSizeRange{16, 4096}, SampleFormat::F32};

// Adds a stereo output device and hands back its spec, which the host shares, so later changes
// take effect there. An empty optional stands for a name that can't be read.
std::shared_ptr<test::FakeDeviceSpec> add_output(FakeStreamHost& host, std::optional<std::string> name) {
    auto spec = host.add(std::move(name));
    spec->output_ranges = {kStereoF32};
    spec->default_output = SupportedStreamConfig{2, 48000, BufferSizeRange{16, 4096}, SampleFormat::F32};
    return spec;
}

// A failed listing is recorded as a test failure and gives an empty list, so a caller's comparison
// still runs without touching a missing value.
std::vector<OutputDeviceEntry> entries_of(FakeStreamHost& host) {
    auto listed = enumerate_output_devices(host);
    EXPECT_TRUE(listed.has_value());
    return listed ? *listed : std::vector<OutputDeviceEntry>{};
}

TEST(OutputDeviceList, OrdersDefaultFirstThenBytesAndDropsBlanks) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> names;
        std::optional<std::string> default_name;
        std::vector<OutputDeviceEntry> expected;
    };
    // The last blank name consists of U+00A0 and U+3000, so Unicode spaces count as blank too.
    // Byte order puts Z (0x5A) before a (0x61). In the first case three sources of the name
    // default collapse into one entry.
    const std::vector<Case> cases = {
        {"default listed by the host too", {"default", "hw:0,0", "default"}, "default",
         {{"default", true}, {"hw:0,0", false}}},
        {"blank and empty names dropped", {"hw:0,0", "   ", "", "\t\n", "\xC2\xA0\xE3\x80\x80"}, "default",
         {{"default", true}, {"hw:0,0", false}}},
        {"no default: byte order, upper case first", {"a", "Z", "b"}, std::nullopt,
         {{"Z", false}, {"a", false}, {"b", false}}},
        {"unreadable names skipped", {std::nullopt, "x"}, std::nullopt, {{"x", false}}},
        {"default sorts first even when it would not", {"aaa", "zzz"}, "zzz", {{"zzz", true}, {"aaa", false}}},
        {"nothing at all", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        FakeStreamHost host;
        for (const auto& n : c.names) add_output(host, n);
        if (c.default_name) {
            // The default is a separate spec outside the host's list, so the listing has to merge
            // the two by name.
            host.default_output = std::make_shared<test::FakeDeviceSpec>();
            host.default_output->name = c.default_name;
        }
        EXPECT_EQ(entries_of(host), c.expected) << c.what;
    }
}

TEST(OutputDeviceList, ListFailureIsADeviceError) {
    FakeStreamHost host;
    host.list_error = "hints unavailable";
    auto listed = enumerate_output_devices(host);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().is_device());
    EXPECT_EQ(listed.error().text(), "audio device error: could not enumerate output devices: hints unavailable");
}

TEST(OpenOutputDevice, FindsExactNamesAndNamesWhatExists) {
    FakeStreamHost host;
    // Eleven devices are more than the error message lists: it stops after eight. They appear in
    // host order; sorted by bytes, dev10 would come third.
    for (int i = 0; i < 11; ++i) add_output(host, "dev" + std::to_string(i));

    auto found = open_output_device(host, std::string("dev7"));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->name(), "dev7");

    // Names match exactly, so a difference in case alone is a miss.
    auto missing = open_output_device(host, std::string("DEV7"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "audio device error: output device not found: DEV7; available output devices: "
              "dev0, dev1, dev2, dev3, dev4, dev5, dev6, dev7");

    FakeStreamHost empty;
    // With no devices at all the message drops its list of available names.
    auto none = open_output_device(empty, std::string("x"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "audio device error: output device not found: x");

    auto no_default = open_output_device(empty, std::nullopt);
    ASSERT_FALSE(no_default);
    EXPECT_EQ(no_default.error().text(), "audio device error: no default output device available");
}

TEST(OpenOutputDevice, TheListedDefaultNameOpensTheDefaultDevice) {
    FakeStreamHost host;
    add_output(host, "hw:0,0");
    // add_output also puts the spec into the host's list; the pop_back below takes it out again,
    // leaving it reachable only as the default. Opening by the listed name must therefore look at
    // the default device as well.
    host.default_output = add_output(host, std::nullopt);  // not listed under a name
    host.default_output->name = "default";
    host.specs.pop_back();

    auto entries = entries_of(host);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), (OutputDeviceEntry{"default", true}));
    auto opened = open_output_device(host, std::string("default"));
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ((*opened)->name(), "default");
}

TEST(DefaultOutputConfig, PicksTheRangeThatHoldsTheRate) {
    FakeStreamHost host;
    auto spec = host.add("card");
    spec->default_output = SupportedStreamConfig{2, 48000, BufferSizeRange{64, 2048}, SampleFormat::F32};
    // The first range ends at 48000, so a request for 96000 falls to the second and takes over its
    // format and buffer sizes.
    spec->output_ranges = {{2, 44100, 48000, BufferSizeRange{64, 2048}, SampleFormat::F32},
                           {2, 8000, 192000, BufferSizeRange{32, 8192}, SampleFormat::I16}};
    test::FakeDevice device(spec);

    auto at96 = default_output_config(device, 96000);
    ASSERT_TRUE(at96);
    EXPECT_EQ(*at96, (SupportedStreamConfig{2, 96000, BufferSizeRange{32, 8192}, SampleFormat::I16}));
    EXPECT_EQ(spec->range_reads.load(), 1);

    // Reset to show that a request equal to the default rate, or no request, is answered without
    // reading the ranges.
    spec->range_reads = 0;
    auto at48 = default_output_config(device, 48000);
    ASSERT_TRUE(at48);
    EXPECT_EQ(*at48, *spec->default_output);
    auto unrequested = default_output_config(device, std::nullopt);
    ASSERT_TRUE(unrequested);
    EXPECT_EQ(*unrequested, *spec->default_output);
    EXPECT_EQ(spec->range_reads.load(), 0);

    // A rate no range holds, and ranges that can't be read: the default, with its own rate.
    auto at400k = default_output_config(device, 400000);
    ASSERT_TRUE(at400k);
    EXPECT_EQ(*at400k, *spec->default_output);
    // Unreadable ranges are no error as long as a default exists; only the missing default further
    // down makes the call fail.
    spec->ranges_fail = true;
    auto unreadable = default_output_config(device, 96000);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(*unreadable, *spec->default_output);

    spec->default_output.reset();
    auto broken = default_output_config(device, 96000);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(),
              "audio device error: could not read the default output format: no default output configuration");
}

TEST(DefaultOutputConfig, PrefersTheDefaultsChannelsAndFormatOverAnEarlierRange) {
    FakeStreamHost host;
    auto spec = host.add("card");
    spec->default_output = SupportedStreamConfig{2, 48000, std::nullopt, SampleFormat::F32};
    // Both ranges hold 88200. The mono I32 one comes first, but the second matches the default's
    // channels and format and wins; the differing buffer sizes show which one was used.
    spec->output_ranges = {{1, 8000, 192000, BufferSizeRange{1, 10}, SampleFormat::I32},
                           {2, 8000, 192000, BufferSizeRange{2, 20}, SampleFormat::F32}};
    test::FakeDevice device(spec);
    auto picked = default_output_config(device, 88200);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (SupportedStreamConfig{2, 88200, BufferSizeRange{2, 20}, SampleFormat::F32}));
}

TEST(StreamStartErrorText, ShowsEachVariant) {
    EXPECT_EQ(StreamStartError::device("x").text(), "audio device error: x");
    EXPECT_EQ(StreamStartError::stream("y").text(), "audio stream error: y");
    EXPECT_EQ(StreamStartError::start_timeout(5000).text(), "audio stream start timed out after 5000 ms");
}

TEST(PickDefaultConfig, PrefersF32StereoAt48k) {
    // Only the I16 range holds 48000, yet F32 outweighs the rate, and stereo then outweighs six
    // channels. The rate becomes the nearest one the chosen range allows, 44100.
    std::vector<SupportedConfigRange> ranges = {{1, 8000, 96000, std::nullopt, SampleFormat::I16},
                                                {6, 8000, 44100, std::nullopt, SampleFormat::F32},
                                                {2, 8000, 44100, BufferSizeRange{4, 8}, SampleFormat::F32}};
    auto picked = pick_default_config(ranges);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (SupportedStreamConfig{2, 44100, BufferSizeRange{4, 8}, SampleFormat::F32}));
    EXPECT_FALSE(pick_default_config({}));
}

TEST(DeviceLists, ListsInputsInHostOrderAndOutputsSorted) {
    FakeStreamHost host;
    auto mic = host.add("mic");
    // A device counts as an input or output by the ranges it offers, so the one named nothing,
    // which has none, is in neither list.
    mic->input_ranges = {kStereoF32};
    add_output(host, "spk");
    auto mic2 = host.add("mic");
    mic2->input_ranges = {kStereoF32};
    mic2->default_callback_frames = 99;  // tells the two apart
    host.add("nothing");

    auto lists = list_audio_devices(host);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->inputs, (std::vector<std::string>{"mic", "mic"}));
    EXPECT_EQ(lists->outputs, (std::vector<std::string>{"spk"}));

    auto opened = open_input_device(host, std::string("mic"));
    ASSERT_TRUE(opened);
    // No buffer size is asked for, so the device's own callback size shows: 256 for the first mic,
    // where the second would give 99.
    auto stream = (*opened)->build_input_stream(StreamConfig{2, 48000, std::nullopt, nullptr}, SampleFormat::F32,
                                                [](const SampleBuffer&) {}, [](const StreamError&) {});
    ASSERT_TRUE(stream);
    EXPECT_EQ(host.last_stream->frames_per_callback(), 256u) << "the first device of the name is opened";

    auto wrong_case = open_input_device(host, std::string("MIC"));
    ASSERT_FALSE(wrong_case);
    EXPECT_EQ(wrong_case.error(), (AudioError{AudioError::Kind::DeviceNotFound, "MIC"}));
    EXPECT_EQ(wrong_case.error().display(), "no audio device matches `MIC`");

    // Without a name there is nothing to quote, so the error carries the words default input in
    // its place.
    auto no_default = open_input_device(host, std::nullopt);
    ASSERT_FALSE(no_default);
    EXPECT_EQ(no_default.error(), (AudioError{AudioError::Kind::DeviceNotFound, "default input"}));
    EXPECT_EQ(no_default.error().display(), "no audio device matches `default input`");
}

TEST(DeviceLists, BackendFailuresNameTheirList) {
    FakeStreamHost host;
    host.list_error = "A backend-specific error has occurred: boom";
    auto lists = list_audio_devices(host);
    ASSERT_FALSE(lists);
    // The same failure would hit both lists; the inputs are named in the message. Opening a device
    // below passes the host's text on without that prefix.
    EXPECT_EQ(lists.error(),
              (AudioError{AudioError::Kind::Backend, "input device list: A backend-specific error has occurred: boom"}));
    EXPECT_EQ(lists.error().display(), "audio device reported: input device list: A backend-specific error has occurred: boom");
    auto opened = open_input_device(host, std::string("mic"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), (AudioError{AudioError::Kind::Backend, "A backend-specific error has occurred: boom"}));
    EXPECT_EQ((AudioError{AudioError::Kind::StreamStart, "x"}.display()), "audio stream could not start: x");
}

}  // namespace
}  // namespace tv::audio
