/*
 * An audio port with no audio behind it: it records what the program asks for and answers with
 * whatever the test has put in its fields. Starting gives a session that logs the calls made on
 * it. A settings change takes two steps: the port moves the running session into a stored entry
 * and returns a job, and the job stays unanswered until the test calls answer(), which fills a
 * slot that the entry and the job share.
 */
#pragma once

#include "app/platform/audio_port.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::app::test {

// What a fake session was asked to do; outlives the session.
struct SessionLog {
    std::vector<engine::RackState> posted_racks;
    std::vector<engine::SharedImpulse> posted_impulses;
    std::vector<bool> bypass;
    std::vector<std::uint8_t> riffs;
    std::vector<std::filesystem::path> take_folders;
    bool stopped = false;
};

// A session whose reports the test sets.
struct FakeSession : LiveSession {
    // Shared so that a test can copy the pointer before giving the session away and still read the
    // log after the session is destroyed.
    std::shared_ptr<SessionLog> log = std::make_shared<SessionLog>();
    std::uint32_t rate = 48000;
    std::uint32_t frames = 256;
    std::string device = "Test Output";
    bool no_input = false;
    std::optional<AudioError> input_failure;
    bool taking = false;
    std::uint64_t frames_recorded = 0;
    // meters() returns this same record as const, so values the test changes through this pointer
    // show up for whoever already holds it.
    std::shared_ptr<engine::ChainMeters> meter_record = std::make_shared<engine::ChainMeters>();
    std::optional<std::string> stream_error;
    std::optional<std::string> last_error;
    std::optional<HeardDelay> delay;
    std::deque<RecorderReport> reports;
    std::vector<float> tap;  // what the tuner hears next

    // Nothing else sets the flag, so a true value means that a session with this log was
    // destroyed.
    ~FakeSession() override { log->stopped = true; }
    void post_rack(const engine::RackState& rack) override { log->posted_racks.push_back(rack); }
    void post_cabinet_ir(const engine::SharedImpulse& impulse) override { log->posted_impulses.push_back(impulse); }
    // Hands out one queued report per call, oldest first, and nothing once the queue is empty.
    std::optional<RecorderReport> poll_status() override {
        if (reports.empty()) return std::nullopt;
        RecorderReport report = std::move(reports.front());
        reports.pop_front();
        return report;
    }
    // Each call flips the state: the first returns a started take, the second a stopped one, the
    // third a started one again. The folder is logged on both kinds of call, and no file is
    // written.
    TakeToggle toggle_take(const std::filesystem::path& folder) override {
        log->take_folders.push_back(folder);
        taking = !taking;
        if (taking) return TakeStarted{folder / "tessarvolind-take-1.wav"};
        return TakeStopped{};
    }
    bool recording() const override { return taking; }
    std::uint64_t recorded_frames() const override { return frames_recorded; }
    std::uint32_t actual_rate() const override { return rate; }
    std::uint32_t actual_frames() const override { return frames; }
    std::string output_device() const override { return device; }
    bool input_unavailable() const override { return no_input; }
    std::optional<AudioError> input_error() const override { return input_failure; }
    std::optional<HeardDelay> heard_delay() const override { return delay; }
    std::shared_ptr<const engine::ChainMeters> meters() const override { return meter_record; }
    std::optional<std::string> stream_error_text() const override { return stream_error; }
    // Clears the field as it reads it, so one error is reported once, while stream_error_text()
    // repeats its text until the test changes it.
    std::optional<std::string> take_last_audio_error() override { return std::exchange(last_error, std::nullopt); }
    void store_bypass(bool on) override { log->bypass.push_back(on); }
    void store_riff_index(std::uint8_t riff) override { log->riffs.push_back(riff); }
};

// An apply whose answer the test hands in when it likes.
struct FakeApplyJob : SettingsApplyJob {
    // Must point at a slot before poll() runs, because poll() dereferences it;
    // spawn_settings_worker sets it.
    std::shared_ptr<std::optional<SettingsApplyResult>> answer;
    // An empty result means no answer yet. An answer is moved out by the first poll that finds it,
    // and later polls are empty again.
    std::optional<SettingsApplyResult> poll() override { return std::exchange(*answer, std::nullopt); }
};

struct FakeAudioPort : AudioPort {
    struct Apply {
        SessionRequest request;
        std::unique_ptr<LiveSession> taken;  // the session the worker took over
        // The slot has its own allocation, so the job's pointer to it stays good when the applies
        // vector grows and moves its entries.
        std::shared_ptr<std::optional<SettingsApplyResult>> answer =
            std::make_shared<std::optional<SettingsApplyResult>>();
    };
    std::vector<SessionRequest> starts;
    std::optional<AudioError> start_failure;
    std::optional<AudioError> input_failure;  // sessions start without their input, for this reason
    std::vector<Apply> applies;
    std::optional<std::string> spawn_failure;
    AudioDeviceLists devices{{"Test Output"}, {"Test Input"}};
    std::optional<std::string> devices_failure;
    std::vector<std::uint32_t> tuner_rates;
    std::vector<float> tuner_samples;  // everything the tuner heard, in order
    std::optional<TunerReading> reading;  // what the tuner reports


    tv::Result<std::unique_ptr<LiveSession>, AudioError> start_session(const SessionRequest& request) override {
        // Recorded ahead of the failure check, so refused starts are counted too.
        starts.push_back(request);
        if (start_failure) return tv::unexpected(*start_failure);
        auto session = std::make_unique<FakeSession>();
        session->input_failure = input_failure;
        session->no_input = input_failure.has_value();
        return std::unique_ptr<LiveSession>(std::move(session));
    }
    tv::Result<std::unique_ptr<SettingsApplyJob>, std::string> spawn_settings_worker(
        std::unique_ptr<LiveSession>& current, const SessionRequest& request) override {
        // On this path the caller keeps its session and no entry is added; on success the caller's
        // pointer is left null.
        if (spawn_failure) return tv::unexpected(*spawn_failure);
        Apply apply{request, std::move(current)};
        auto job = std::make_unique<FakeApplyJob>();
        // Copied before the entry is moved into the list, since the move empties its pointer.
        job->answer = apply.answer;
        applies.push_back(std::move(apply));
        return std::unique_ptr<SettingsApplyJob>(std::move(job));
    }
    tv::Result<AudioDeviceLists, std::string> list_devices() override {
        if (devices_failure) return tv::unexpected(*devices_failure);
        return devices;
    }
    void set_tuner_sample_rate(std::uint32_t rate) override { tuner_rates.push_back(rate); }
    std::optional<TunerReading> hear_tuner(LiveSession* session, std::uint32_t rate) override {
        tuner_rates.push_back(rate);
        // A null session gives a null cast: no samples are taken, yet the rate is recorded and the
        // reading returned.
        if (auto* fake = dynamic_cast<FakeSession*>(session)) {
            tuner_samples.insert(tuner_samples.end(), fake->tap.begin(), fake->tap.end());
            fake->tap.clear();
        }
        return reading;
    }

    // Answers the newest apply.
    void answer(std::unique_ptr<LiveSession> session, std::optional<std::string> message = std::nullopt) {
        *applies.back().answer = SettingsApplyResult{std::move(session), std::move(message)};
    }
};

}  // namespace tv::app::test
