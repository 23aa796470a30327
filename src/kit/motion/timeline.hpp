#pragma once

#include "kit/ids.hpp"

#include <cstdint>
#include <optional>

namespace tv::kit {

class Context;

// A smoothed value and when it was last advanced.
struct TimelineValue {
    double last_time = 0.0;
    float value = 0.0f;
};

// When an entrance began and the pass that last read it.
struct TimelineStart {
    double start_time = 0.0;
    std::uint64_t last_pass = 0;
};

// The modal entrance keeps its own record so it never shares a start with a sheet's.
struct ModalEnterStart {
    double start_time = 0.0;
    std::uint64_t last_pass = 0;
};

struct EntranceMotion {
    float elapsed = 0.0f;
    float fade_a = 0.0f;     // scrim, over 0.17 s
    float fade_b = 0.0f;     // panel, over 0.13 s
    float progress = 0.0f;   // settle, over 0.23 s
    float offset_px = 0.0f;  // remaining downward offset
    bool skipped = false;
};

struct ModalEnter {
    float scrim_alpha = 1.0f;
    float panel_alpha = 1.0f;
    float settle = 1.0f;
    float offset_y = 0.0f;
};

// Exponential smoothing toward `target`; a rate below 1 (or NaN) counts as 1.
float motion_smooth_value(Context& context, Id id, float target, float rate);
// A hover highlight, 0 to 1, rising faster than it falls.
float motion_hover(Context& context, Id id, bool hovered);
// The entrance of a sheet; it starts again when the sheet was absent for a pass.
EntranceMotion motion_entrance(Context& context, Id id, bool skip);
ModalEnter modal_enter_motion(Context& context, Id id, bool skip);

// The horizontal shake that rejects a wrong entry.
void start_shake(Context& context, Id id);
float shake_offset(Context& context, Id id);

// The "copied" look of a copy button (1.8 s) and its flash (0.46 s).
void start_copy_feedback(Context& context, Id id);
bool copy_feedback_active(Context& context, Id id);
std::optional<float> copy_flash_progress(Context& context, Id id);

}  // namespace tv::kit
