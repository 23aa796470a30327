#pragma once

// The application's audio port over the live audio layer: sessions, the settings worker,
// the device lists and the tuner's analysis.

#include "app/audio_port.hpp"
#include "audio/audio_session.hpp"
#include "audio/tuner.hpp"

#include <memory>
#include <optional>

namespace tv::desktop {

// A running audio session as the application sees it. The application's looper control
// block and the audio layer's are separate records (the plug-in links no audio), so the
// session carries commands across and reports back on every tuner feed, once a frame.
class DesktopSession final : public app::LiveSession {
public:
    DesktopSession(std::unique_ptr<audio::AudioSession> session, std::shared_ptr<app::LooperControl> app_looper,
                   std::shared_ptr<audio::LooperControl> audio_looper);
    ~DesktopSession() override;

    void post_rack(const engine::RackState& rack) override;
    void post_cabinet_ir(const engine::SharedImpulse& impulse) override;
    void feed_tuner(std::vector<float>& samples) override;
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
    // Carries the looper's command and level to the audio side and its state back.
    void pump_looper();

private:
    std::unique_ptr<audio::AudioSession> session_;
    std::shared_ptr<app::LooperControl> app_looper_;
    std::shared_ptr<audio::LooperControl> audio_looper_;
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
    void push_tuner_samples(const std::vector<float>& samples) override;
    std::optional<app::TunerReading> tuner_reading() const override;
    bool starts_in_background() const override { return true; }

private:
    audio::TunerAnalyzer tuner_;
};

audio::AudioConfig audio_config(const app::StoredAudio& stored);
std::optional<app::TunerReading> app_tuner_reading(const std::optional<audio::TunerReading>& reading);

}  // namespace tv::desktop
