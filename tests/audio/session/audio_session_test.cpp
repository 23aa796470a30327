/*
 * Starts whole audio sessions on a fake host and checks what they report, what they leave behind
 * and how they fail. SessionRig holds the fake devices and the controls shared with a session; a
 * test adjusts a device or the misbehaviour first, then calls start(). Sessions work on threads of
 * their own, so progress is polled with wait_until. After a session is dropped, stream counts,
 * thread names and reference counts show that it is gone. The first tests cover the config
 * substitution and the tuner drain without a session.
 */
#include "audio/session/audio_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../output_worker_support.hpp"
#include "tv_test/fake_stream_host.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

// An unsupported rate becomes 48000 and an unsupported buffer 256. Supported values and the device
// names come through unchanged.
TEST(AudioConfigSubstitution, ReplacesUnsupportedRatesAndBuffers) {
    EXPECT_EQ(substituted({std::nullopt, std::nullopt, 22050, 100}).sample_rate, 48000u);
    EXPECT_EQ(substituted({std::nullopt, std::nullopt, 22050, 100}).buffer_frames, 256u);
    const AudioConfig kept{std::string("in"), std::string("out"), 192000, 1024};
    EXPECT_EQ(substituted(kept), kept);
    EXPECT_EQ(substituted({std::nullopt, std::nullopt, 44100, 64}).sample_rate, 44100u);
}

// Pops `sizes` in turn, recording how much each pop was asked for and gave.
struct ScriptedTap {
    // Samples still to be handed out. A pop gives the smaller of this and the room offered, and
    // notes the number in `given`.
    std::size_t queued = 0;
    std::vector<std::size_t> given;
    std::size_t pop(std::span<float> out) {
        const std::size_t n = std::min(out.size(), queued);
        std::fill_n(out.begin(), n, 0.25f);
        queued -= n;
        given.push_back(n);
        return n;
    }
};

// The vector starts with 7 stale samples, and the final size of 1200 shows they were replaced and
// not added to. The pops give 512, 512 and 176, and the short one ends the drain.
TEST(TunerTap, DrainsInPopsOf512UntilOneComesUpShort) {
    std::vector<float> out(7, 1.0f);
    ScriptedTap tap{1200, {}};
    drain_tuner_tap(tap, out);
    EXPECT_EQ(tap.given, (std::vector<std::size_t>{512, 512, 176}));
    EXPECT_EQ(out.size(), 1200u);
    // With an exact multiple of 512 the second pop is still full, so a third one, giving 0, is
    // needed to learn that the tap is empty.
    ScriptedTap exact{1024, {}};
    drain_tuner_tap(exact, out);
    EXPECT_EQ(exact.given, (std::vector<std::size_t>{512, 512, 0}));
    EXPECT_EQ(out.size(), 1024u);
}

// Counts this process's threads by the name the kernel holds. Linux keeps only 15 characters of a
// thread name, which is why the names asked for here are cut short. A thread that ends before its
// file is opened reads as an empty name and is not counted.
std::size_t threads_named(const std::string& name) {
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        n += comm == name;
    }
    return n;
}

// The two devices differ on purpose of coverage: the output is stereo float with a known buffer
// range, the input mono 16-bit without one.
struct SessionRig {
    SessionRig() {
        out = host.add(std::string("fake out"));
        out->output_ranges = {SupportedConfigRange{2, 8000, 192000, BufferSizeRange{16, 4096}, SampleFormat::F32}};
        out->default_output = SupportedStreamConfig{2, 48000, BufferSizeRange{16, 4096}, SampleFormat::F32};
        host.default_output = out;
        in = host.add(std::string("guitar in"));
        in->input_ranges = {SupportedConfigRange{1, 8000, 192000, std::nullopt, SampleFormat::I16}};
        in->default_input = SupportedStreamConfig{1, 48000, std::nullopt, SampleFormat::I16};
        host.default_input = in;
        // Points into the rig itself, so the rig has to stay where it is and outlive each session
        // started from it.
        environment.host = &wrapped;
    }
    Result<std::unique_ptr<AudioSession>, AudioError> start(AudioConfig config) {
        // The generation of 7 is an arbitrary mark that a test reads back from the session. The
        // controls are shared pointers, so their use counts tell whether a session still holds
        // them.
        return AudioSession::start(config, engine::RackState::make_default(), nullptr, 7, nullptr,
                                   SessionShared{bypass, riff_playing, riff_index, looper}, environment);
    }
    test::FakeStreamHost host;
    std::shared_ptr<test::FakeDeviceSpec> out, in;
    std::shared_ptr<Misbehaviour> misbehaviour = std::make_shared<Misbehaviour>();
    // Built from the two members above it, so it must stay declared after them.
    WrappedHost wrapped{host, misbehaviour};
    OutputEnvironment environment;
    std::shared_ptr<std::atomic<bool>> bypass = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> riff_playing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> riff_index = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<LooperControl> looper = std::make_shared<LooperControl>();
};

TEST(AudioSession, StartsWithTheSubstitutedRateAndBuffer) {
    struct Case {
        std::uint32_t rate, frames, expected_rate, expected_frames;
    };
    // One pair that must be substituted and one that must be kept, so neither a fixed result nor
    // an unchecked pass-through would do.
    for (const Case& c : {Case{22050, 100, 48000, 256}, Case{192000, 1024, 192000, 1024}}) {
        SessionRig rig;
        auto session = rig.start({std::nullopt, std::nullopt, c.rate, c.frames});
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ((*session)->sample_rate(), c.expected_rate);
        EXPECT_EQ((*session)->buffer_frames(), c.expected_frames);
        EXPECT_EQ((*session)->config().sample_rate, c.expected_rate);
        EXPECT_EQ((*session)->output_device(), "fake out");
        EXPECT_EQ((*session)->generation(), 7u);
        EXPECT_FALSE((*session)->input_unavailable());
        EXPECT_NE((*session)->meters(), nullptr);
        EXPECT_EQ(rig.misbehaviour->live_streams.load(), 1);  // output; the input is built on the plain host
        EXPECT_EQ(rig.in->streams_built.load(), 1);
    }
}

// An input that does not open silences nothing else: the output runs without it, and a
// named input says why it is missing (the default input may simply be absent).
TEST(AudioSession, AnInputThatDoesNotOpenRunsTheOutputOnly) {
    struct Case {
        const char* what;
        std::optional<std::string> input;
        bool default_fails;
        std::optional<AudioError> error;
    };
    const Case cases[] = {
        {"a named input that is absent", std::string("bass in"), false, AudioError{AudioError::Kind::DeviceNotFound, "bass in"}},
        {"a default input that cannot open", std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionRig rig;
        // Set before the start, so the default input already fails when the session looks for its
        // configuration.
        rig.in->ranges_fail = c.default_fails;
        auto session = rig.start({c.input, std::nullopt, 48000, 256});
        ASSERT_TRUE(session) << c.what << ": " << session.error().display();
        EXPECT_TRUE((*session)->input_unavailable()) << c.what;
        // Only the named input leaves an error; for the default one the expected value is absent,
        // although input_unavailable() is true in both cases.
        EXPECT_EQ((*session)->input_error(), c.error) << c.what;
        EXPECT_EQ((*session)->output_device(), "fake out") << c.what;
        EXPECT_EQ(rig.misbehaviour->live_streams.load(), 1) << c.what;
        EXPECT_EQ(threads_named("tessarvolind ca"), 0u) << c.what;
        // Resets the session pointer inside the result, which destroys the session; the output
        // stream must go with it.
        session->reset();
        EXPECT_EQ(rig.misbehaviour->live_streams.load(), 0) << c.what;
    }
}

// The failure comes when the stream is set to play. The device's own text must survive in the
// error, and no stream may be left alive afterwards.
TEST(AudioSession, AnOutputFailureIsAStreamStartError) {
    SessionRig rig;
    rig.misbehaviour->play_error = "device busy";
    auto session = rig.start({std::nullopt, std::nullopt, 48000, 256});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind, AudioError::Kind::StreamStart);
    EXPECT_NE(session.error().text.find("device busy"), std::string::npos) << session.error().text;
    EXPECT_EQ(rig.misbehaviour->live_streams.load(), 0);
}

TEST(AudioSession, PostsRacksAndImpulsesAndReportsATakeOnceAndDropsInOrder) {
    SessionRig rig;
    test::TempDir dir("tv-session");
    const std::filesystem::path folder = dir.file("takes");
    auto started = rig.start({std::string("guitar in"), std::nullopt, 48000, 256});
    ASSERT_TRUE(started) << started.error().display();
    auto& session = **started;
    auto rack = engine::RackState::make_default();
    // The same rack is posted twice, and an impulse is followed by none at all. There is no direct
    // check of these; the session has to go on delivering samples to the tuner after them.
    session.post_rack(rack);
    session.post_rack(rack);
    session.post_cabinet_ir(std::make_shared<const std::vector<float>>(std::vector<float>{1.0f, 0.5f, 0.25f}));
    session.post_cabinet_ir(nullptr);

    std::vector<float> tuner;
    ASSERT_TRUE(wait_until([&] {
        std::vector<float> more;
        // Each round fills a fresh vector whose content is then appended, so the 4096 samples add
        // up over several feeds.
        session.feed_tuner(more);
        tuner.insert(tuner.end(), more.begin(), more.end());
        return tuner.size() >= 4096;
    }));

    ASSERT_TRUE(session.recorder().start(session.sample_rate(), folder));
    // Waits for recorded frames, so that the take is not empty when it is switched off.
    ASSERT_TRUE(wait_until([&] { return session.recorder().frames() > 0; }));
    (void)session.recorder().start(session.sample_rate(), folder);  // toggles the take off
    ASSERT_TRUE(wait_until([&] { return !session.recorder().armed(); }));
    std::optional<RecorderReport> report;
    // The assignment inside the condition keeps the report from the one poll that delivers it; the
    // next poll, checked below, must come back empty.
    ASSERT_TRUE(wait_until([&] { return (report = session.poll_status()).has_value(); }));
    EXPECT_EQ(report->kind, RecorderReport::Kind::Saved) << report->text;
    EXPECT_FALSE(session.poll_status());

    // A take still running at drop is finalised by the drop.
    ASSERT_TRUE(session.recorder().start(session.sample_rate(), folder));
    ASSERT_TRUE(wait_until([&] { return session.recorder().frames() > 0; }));
    started->reset();
    EXPECT_EQ(rig.misbehaviour->live_streams.load(), 0);
    EXPECT_EQ(threads_named("audio-core outp"), 0u);
    EXPECT_EQ(threads_named("tessarvolind ca"), 0u);
    EXPECT_EQ(threads_named("tessarvolind-re"), 0u);
    // Only the rig's own pointer is left, so no part of the session still holds the looper.
    EXPECT_EQ(rig.looper.use_count(), 1);
    std::size_t takes = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        ++takes;
        std::ifstream in(f.path(), std::ios::binary);
        char header[44];
        in.read(header, 44);
        std::uint32_t data_bytes = 0;
        // A plain WAV header is 44 bytes long and holds the size of the sample data in its last
        // four. If 800 bytes were recorded, the field says 800 and the file has 844, which holds
        // only once the header has been completed at the end of the take.
        std::memcpy(&data_bytes, header + 40, 4);
        EXPECT_GT(data_bytes, 0u);
        EXPECT_EQ(std::uint64_t(data_bytes) + 44, std::filesystem::file_size(f.path()));
    }
    // The take that was switched off and the one the drop had to finish.
    EXPECT_EQ(takes, 2u);
}

}  // namespace
}  // namespace tv::audio::testing
