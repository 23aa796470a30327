/*
 * Bridges the application's audio interfaces to the live audio layer, converting configurations,
 * results and errors between the two sets of types. DesktopAudioPort starts an AudioSession and
 * wraps it in a DesktopSession, whose methods forward to it or give a neutral answer when it is
 * gone. A settings change moves the AudioSession out of its wrapper into a worker, and
 * DesktopApplyJob is polled for the outcome. Tuner samples pass from the session through a buffer
 * in the port to its analyzer.
 */
#include "desktop/desktop_audio_port.hpp"

#include "audio/session/audio_settings_worker.hpp"
#include "audio/alsa/device_lists.hpp"
#include "audio/session/output_stream_state.hpp"

#include <cmath>
#include <utility>

namespace tv::desktop {

namespace {

// The notifier is captured by copy, so the callback does not depend on the lifetime of the request
// it was taken from.
audio::WakeWindow wake_window(const app::RedrawNotifier& wake) {
    return std::make_shared<const std::function<void()>>([wake] { wake(); });
}

class DesktopApplyJob final : public app::SettingsApplyJob {
public:
    explicit DesktopApplyJob(audio::AudioSettingsWorker worker) : worker_(std::move(worker)) {}

    // Delivers the outcome once: empty while the worker has none, then the result, then empty for
    // good, since done_ stops further polling. A result without a session leaves out.session null
    // and carries only the message.
    std::optional<app::SettingsApplyResult> poll() override {
        if (done_) return std::nullopt;
        std::optional<audio::AudioSettingsResult> result = worker_.poll();
        if (!result) return std::nullopt;
        done_ = true;
        app::SettingsApplyResult out;
        out.message = std::move(result->message);
        if (result->session) out.session = std::make_unique<DesktopSession>(std::move(result->session));
        return out;
    }

private:
    audio::AudioSettingsWorker worker_;
    bool done_ = false;
};

}  // namespace

audio::AudioConfig audio_config(const app::StoredAudio& stored) {
    return audio::AudioConfig{stored.input, stored.output, stored.sample_rate, stored.buffer_frames};
}

audio::SessionShared session_shared(const app::LiveControls& controls) {
    return audio::SessionShared{controls.bypass, controls.riff_playing, controls.riff_index, controls.looper};
}

std::optional<app::TunerReading> shown_tuner_reading(const std::optional<app::TunerReading>& reading) {
    if (!reading || !std::isfinite(reading->cents) || !std::isfinite(reading->frequency)) return std::nullopt;
    return reading;
}

// ---- DesktopSession

DesktopSession::DesktopSession(std::unique_ptr<audio::AudioSession> session) : session_(std::move(session)) {}

DesktopSession::~DesktopSession() = default;

void DesktopSession::post_rack(const engine::RackState& rack) {
    if (session_) session_->post_rack(rack);
}

void DesktopSession::post_cabinet_ir(const engine::SharedImpulse& impulse) {
    if (session_) session_->post_cabinet_ir(impulse);
}

void DesktopSession::drain_tuner(std::vector<float>& samples) {
    // Cleared even when there is no session, so the caller cannot analyse samples left over from
    // an earlier call.
    samples.clear();
    if (session_) session_->feed_tuner(samples);
}

std::optional<app::RecorderReport> DesktopSession::poll_status() {
    if (!session_) return std::nullopt;
    std::optional<audio::RecorderReport> report = session_->poll_status();
    if (!report) return std::nullopt;
    // A Saved report keeps its text and dropped frame count; any other kind is passed on as a
    // failure with the text alone.
    if (report->kind == audio::RecorderReport::Kind::Saved)
        return app::RecorderReport{app::RecorderReport::Saved{report->text, report->dropped_frames}};
    return app::RecorderReport{app::RecorderReport::Failed{report->text}};
}

// One call serves both directions: the recorder's start() gives an error, a path when a take
// began, or an empty value, which is reported as the take having stopped. Without a session the
// answer is a message for the player.
app::TakeToggle DesktopSession::toggle_take(const std::filesystem::path& folder) {
    if (!session_) return std::string("Start audio before recording a practice take.");
    auto started = session_->recorder().start(session_->sample_rate(), folder);
    if (!started) return std::move(started).error();
    if (!started->has_value()) return app::TakeStopped{};
    return app::TakeStarted{std::filesystem::path(**started)};
}

bool DesktopSession::recording() const { return session_ && session_->recorder().armed(); }
std::uint64_t DesktopSession::recorded_frames() const { return session_ ? session_->recorder().frames() : 0; }
std::uint32_t DesktopSession::actual_rate() const { return session_ ? session_->sample_rate() : 0; }
std::uint32_t DesktopSession::actual_frames() const { return session_ ? session_->buffer_frames() : 0; }
std::string DesktopSession::output_device() const { return session_ ? session_->output_device() : std::string(); }
bool DesktopSession::input_unavailable() const { return !session_ || session_->input_unavailable(); }
std::optional<app::AudioError> DesktopSession::input_error() const {
    if (!session_) return std::nullopt;
    return session_->input_error();
}
std::uint64_t DesktopSession::xruns() const { return session_ ? session_->xruns() : 0; }

std::shared_ptr<const engine::ChainMeters> DesktopSession::meters() const {
    return session_ ? session_->meters() : nullptr;
}

std::optional<app::HeardDelay> DesktopSession::heard_delay() const {
    const auto figures = session_ ? session_->delay() : std::nullopt;
    if (!figures) return std::nullopt;
    return app::HeardDelay{figures->capture_surplus, figures->output_queue, figures->block};
}

std::optional<std::string> DesktopSession::stream_error_text() const {
    if (!session_ || !session_->output_state()) return std::nullopt;
    return audio::stream_error_text(*session_->output_state());
}

// Text equal to the last one handed out is held back. Errors A, A, B, A on successive calls give
// A, nothing, B, A, because only the latest text is remembered. That memory belongs to this
// handle, so a new DesktopSession starts without it.
std::optional<std::string> DesktopSession::take_last_audio_error() {
    if (!session_ || !session_->output_state()) return std::nullopt;
    std::optional<std::string> now = session_->output_state()->last_audio_error();
    // The stream keeps its last error; the application hears of each one once.
    if (!now || now == reported_error_) return std::nullopt;
    reported_error_ = now;
    return now;
}

void DesktopSession::store_bypass(bool on) {
    // The session reads the application's own flag; nothing to copy.
    (void)on;
}

void DesktopSession::store_riff_index(std::uint8_t riff) { (void)riff; }

// The moved-from pointer is null, and the null checks in the methods above keep the handle
// callable until restore() fills it again.
std::unique_ptr<audio::AudioSession> DesktopSession::release() { return std::move(session_); }
void DesktopSession::restore(std::unique_ptr<audio::AudioSession> session) { session_ = std::move(session); }

// ---- DesktopAudioPort

tv::Result<std::unique_ptr<app::LiveSession>, app::AudioError> DesktopAudioPort::start_session(
    const app::SessionRequest& request) {
    auto started = audio::AudioSession::start(audio_config(request.config), request.rack,
                                              request.impulse.value_or(nullptr), request.generation,
                                              wake_window(request.wake), session_shared(request.controls));
    if (!started) return tv::unexpected(std::move(started).error());
    return std::unique_ptr<app::LiveSession>(std::make_unique<DesktopSession>(std::move(*started)));
}

// On failure the caller keeps its handle in current, with the session put back. On success current
// is null, and the next session has to come from the returned job's poll().
tv::Result<std::unique_ptr<app::SettingsApplyJob>, std::string> DesktopAudioPort::spawn_settings_worker(
    std::unique_ptr<app::LiveSession>& current, const app::SessionRequest& request) {
    // A null current, or a LiveSession of another type, gives null here, and the worker is then
    // spawned without a running session.
    auto* ours = dynamic_cast<DesktopSession*>(current.get());
    std::unique_ptr<audio::AudioSession> running = ours != nullptr ? ours->release() : nullptr;
    audio::SessionStartArgs args{request.rack, request.impulse.value_or(nullptr), request.generation,
                                 wake_window(request.wake), session_shared(request.controls), {}};
    auto worker = audio::AudioSettingsWorker::spawn(running, audio_config(request.config), std::move(args));
    if (!worker) {
        // running was passed to spawn() by name rather than moved, so what it still holds after a
        // failure can go back into the handle.
        if (ours != nullptr) ours->restore(std::move(running));
        return tv::unexpected(std::move(worker).error());
    }
    current.reset();  // the worker holds the session now
    return std::unique_ptr<app::SettingsApplyJob>(std::make_unique<DesktopApplyJob>(std::move(*worker)));
}

tv::Result<app::AudioDeviceLists, std::string> DesktopAudioPort::list_devices() {
    auto lists = audio::list_audio_devices();
    if (!lists) return tv::unexpected(lists.error().display());
    return app::AudioDeviceLists{std::move(lists->outputs), std::move(lists->inputs)};
}

void DesktopAudioPort::set_tuner_sample_rate(std::uint32_t rate) { tuner_.set_sample_rate(rate); }

// The rate is set before the samples are pushed, so they are analysed at that rate. With a null
// session nothing is drained, yet the analyzer's current reading is still returned if its values
// are finite.
std::optional<app::TunerReading> DesktopAudioPort::hear_tuner(app::LiveSession* session, std::uint32_t rate) {
    tuner_.set_sample_rate(rate);
    tuner_samples_.clear();
    if (auto* ours = dynamic_cast<DesktopSession*>(session)) ours->drain_tuner(tuner_samples_);
    tuner_.push_samples(tuner_samples_);
    return shown_tuner_reading(tuner_.current());
}

}  // namespace tv::desktop
