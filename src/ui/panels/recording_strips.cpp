/*
 * Feeds the looper transport and the take button from the frame's view. One can_record test
 * enables both, and the take button's text, look and tooltip are worked out before the drawing
 * call that receives them with the action list.
 */
#include "ui/panels/recording_strips.hpp"

#include "app/state/app_frames.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/panels/looper_transport.hpp"

#include <cmath>

namespace tv::ui {

bool can_record(const app::AppView& view) { return view.audio.running && !view.audio.not_running_text; }

std::string take_label(const kit::Context& context, bool recording, float seconds) {
    std::string out(kit::studio_text(context, "REC"));
    // Idle, the seconds are not read, so a leftover duration cannot show on the button.
    if (!recording) return out;
    // The default rounding mode sends a tie to the even neighbour.
    const double whole = std::isfinite(seconds) ? std::nearbyint(static_cast<double>(seconds)) : 0.0;
    // 2.5 seconds reads 2s and 3.5 reads 4s; a NaN or infinity was replaced by 0 above, because
    // converting one to long long is undefined.
    return out + " " + std::to_string(static_cast<long long>(whole)) + "s";
}

kit::Button take_button(std::string_view label, bool recording) {
    kit::Button b;
    b.label = label;
    b.variant = recording ? kit::ButtonVariant::Secondary : kit::ButtonVariant::Ghost;
    b.size = kit::ControlSize::Small;
    b.selected = recording;
    b.status_dot = recording ? kit::Tone::Danger : kit::Tone::Neutral;
    return b;
}

std::string_view take_tooltip(bool chinese) {
    return chinese ? "录制立体声 WAV 音频到 Tessarvolind 录音目录"
                   : "Record stereo WAV take into Tessarvolind recordings folder";
}

void draw_looper_strip(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions) {
    const LooperInputs looper{view.looper.state, view.looper.progress, view.looper.seconds, view.looper.layers};
    draw_looper_transport(ui, looper, can_record(view), uses_chinese_text(ui.context()), actions);
}

void draw_record_strip(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions) {
    // Kept in a named local so that the text lives until draw_take_button returns.
    const std::string label = take_label(ui.context(), view.take.recording, view.take.seconds);
    draw_take_button(ui, can_record(view), take_button(label, view.take.recording),
                     take_tooltip(uses_chinese_text(ui.context())), actions);
}

}  // namespace tv::ui
