#pragma once

#include "app/state/app_state.hpp"
#include "engine/live/meter_values.hpp"

#include <optional>
#include <string>

namespace tv::app {

// Input name, output name, rate or buffer frames differ (absent names equal only absent).
bool audio_config_changed(const StoredAudio& a, const StoredAudio& b);

// Hands a copy of the active rack to the running session, if any.
void publish_rack(AppState& app);
// One tap: the tempo of the series so far (40..260 BPM), or none.
std::optional<float> tap_tempo(SessionModel& model);
TakeToggle toggle_recording(SessionModel& model, const std::filesystem::path& folder);
void post_cabinet_ir(SessionModel& model, std::string name, engine::SharedImpulse impulse);

// A copy of the meters of the running session's generation; the initial values
// otherwise.
using engine::MeterValues;
MeterValues session_meters(const SessionModel& model);

void refresh_texts(SessionModel& model);
std::string start_error_text(const AudioError& error);
// The status text of a session that runs without the input it was asked for.
std::string input_error_text(const AudioError& error);
void install_session(SessionModel& model, std::unique_ptr<LiveSession> session, const StoredAudio& requested,
                     StatusSink& status);
void stop_session(SessionModel& model);
void apply_audio_settings(SessionModel& model, const engine::RackState& rack, const StoredAudio& fallback,
                          StatusSink& status);
void apply_audio_settings_from_model(AppState& app);
// The per-frame synchronisation of the model with the audio side and the status line.
void sync_session(AppState& app);

// The demo riffs' names, by index 0..3.
std::string_view demo_riff_name(std::uint8_t riff);

}  // namespace tv::app
