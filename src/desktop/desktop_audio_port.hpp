#pragma once

// The application's audio port over the live audio layer: sessions, the settings worker,
// the device lists and the tuner's analysis.

#include "app/platform/audio_port.hpp"
#include "audio/session/audio_session.hpp"
#include "audio/tuner/tuner.hpp"

#include <memory>
#include <optional>

namespace tv::desktop {

// A running audio session as the application sees it.
class DesktopSession final : public app::LiveSession {
public:
    explicit DesktopSession(std::unique_ptr<audio::AudioSession> session);
    ~DesktopSession() override;

    void post_rack(const engine::RackState& rack) override;
    void post_cabinet_ir(const engine::SharedImpulse& impulse) override;
    std::optional<app::RecorderReport> poll_status() override;
    app::TakeToggle toggle_take(const std::filesystem::path& folder) override;
    bool recording() const override;
    std::uint64_t recorded_frames() const override;
    std::uint32_t actual_rate() const override;
    std::uint32_t actual_frames() const override;
    std::string output_device() const override;
    bool input_unavailable() const override;
    std::optional<app::AudioError> input_error() const override;
    std::shared_ptr<const engine::ChainMeters> meters() const override;
    std::optional<app::HeardDelay> heard_delay() const override;
    std::optional<std::string> stream_error_text() const override;
    std::optional<std::string> take_last_audio_error() override;
    void store_bypass(bool on) override;
    void store_riff_index(std::uint8_t riff) override;

    // The audio session, given up to a settings worker; this handle is empty afterwards.
    std::unique_ptr<audio::AudioSession> release();
    void restore(std::unique_ptr<audio::AudioSession> session);
    std::uint64_t xruns() const;
    // Clears the list and fills it with what the tuner tap collected.
    void drain_tuner(std::vector<float>& samples);

private:
    std::unique_ptr<audio::AudioSession> session_;
    std::optional<std::string> reported_error_;
};

class DesktopAudioPort final : public app::AudioPort {
public:
    tv::Result<std::unique_ptr<app::LiveSession>, app::AudioError> start_session(
        const app::SessionRequest& request) override;
    tv::Result<std::unique_ptr<app::SettingsApplyJob>, std::string> spawn_settings_worker(
        std::unique_ptr<app::LiveSession>& current, const app::SessionRequest& request) override;
    tv::Result<app::AudioDeviceLists, std::string> list_devices() override;
    void set_tuner_sample_rate(std::uint32_t rate) override;
    std::optional<app::TunerReading> hear_tuner(app::LiveSession* session, std::uint32_t rate) override;
    bool starts_in_background() const override { return true; }

private:
    audio::TunerAnalyzer tuner_;
    std::vector<float> tuner_samples_;  // reused from frame to frame
};

audio::AudioConfig audio_config(const app::StoredAudio& stored);
// The live flags and the looper's control block the session reads: the app's own.
audio::SessionShared session_shared(const app::LiveControls& controls);
// The analysis' reading as the views may show it: none where cents or pitch are not finite.
std::optional<app::TunerReading> shown_tuner_reading(const std::optional<app::TunerReading>& reading);

}  // namespace tv::desktop
