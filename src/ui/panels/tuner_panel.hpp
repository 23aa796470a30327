#pragma once

#include "engine/live/tuner_reading.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float tuner_gauge_height = 66.0f;
inline constexpr float tuner_gauge_min_width = 120.0f;
inline constexpr float tuner_in_tune_cents = 4.0f;
inline constexpr float tuner_needle_seconds = 0.09f;
inline constexpr float tuner_half_sweep = 1.3823009f;  // radians either side of straight up
inline constexpr std::uint8_t tuner_state_listening = 0;
inline constexpr std::uint8_t tuner_state_in_tune = 2;
inline constexpr std::uint8_t tuner_state_off = 3;

struct TunerString {
    std::string_view name;
    float hz;
};

// The strings of a tuning, lowest first; a stored index outside 0..3 gives Standard E.
std::span<const TunerString> tuning_strings(std::uint8_t tuning);
std::uint8_t shown_tuning(std::uint8_t tuning);
// The four tuning labels in the interface language.
std::array<std::string_view, 4> tuning_choices(const kit::Context& context);
// The string nearest in pitch (log distance; the lower string on a tie).
std::size_t nearest_string(std::span<const TunerString> strings, float hz);
// "E2 (82Hz)": the name and the frequency to the whole hertz.
std::string tuner_string_label(const TunerString& string);
// "Low" below 130 Hz, "Mid" below 330 Hz, else "High" (catalog words).
std::string_view register_word(const kit::Context& context, float hz);

// What the texts and the gauge show of one reading.
struct TunerTexts {
    std::string note;    // "E2", or "--"
    std::string detail;  // "+3¢ · 82.4 Hz · Low", or the hint without a note
    std::optional<std::string> status;  // the detail and " · IN TUNE" when in tune
    std::uint8_t state = tuner_state_off;
    float target = 0.0f;  // cents, within -50..50
    bool has_note = false;
};
// A reading with an empty note (or none) has no note.
TunerTexts tuner_texts(const kit::Context& context, const std::optional<engine::TunerReading>& reading, bool signal);

// The line under the note: the status when it fits the width at 11.5, else the detail.
std::string tuner_line(const TunerTexts& texts, float width);
// Whether a guitar signal is expected: live input without an audio error; the modal
// also counts a playing demo riff, the card does not.
bool tuner_signal(bool input_live, bool demo_playing, bool audio_error, bool modal);

// The gauge at the full width (at least 120), 66 high.
void draw_tuner_needle(kit::Ui& ui, const TunerTexts& texts, bool dark);
// Optional header, gauge, note and line, the tuning choice (written straight into
// `tuning_reference`) and the strings with the nearest one selected.
void draw_tuner_panel(kit::Ui& ui, const std::optional<engine::TunerReading>& reading, std::uint8_t& tuning_reference,
                      bool signal, bool header);

}  // namespace tv::ui
