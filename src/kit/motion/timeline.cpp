/*
 * Turns a target or a start time, kept in the context's memory under an id, into the animation
 * value for the current moment. Smoothed values advance by the time since they were last read,
 * while entrances, shakes and copy feedback are computed from their start. Each asks for a redraw
 * while it runs, so callers simply read it again on every frame. Reduced motion jumps to the end
 * state, except that copy_feedback_active keeps its full time.
 */
#include "kit/motion/timeline.hpp"

#include "kit/context.hpp"
#include "kit/theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tv::kit {

namespace {

constexpr double copy_duration = 1.8;
// copy_flash_progress divides by the same number written out, so the two must change together.
constexpr double flash_duration = 0.46;

// The clock every timeline reads; a broken reading counts as 0.
double timeline_now(const Context& context) {
    const double now = context.input_time();
    return std::isfinite(now) && now >= 0.0 ? now : 0.0;
}

// Negative times are kept, unlike in timeline_now, because the readers of a stamp subtract it from
// the raw input time.
double stamp_now(const Context& context) {
    const double now = context.input_time();
    return std::isfinite(now) ? now : 0.0;
}

bool reduced(Context& context) { return context_theme(context).reduce_motion; }

// Fast at first, then slowing: halfway through the duration it has reached 0.875.
float cubic_out(float t, float duration) {
    const float u = 1.0f - std::clamp(t / duration, 0.0f, 1.0f);
    return 1.0f - u * u * u;
}

struct SmoothParams {
    float k;
    double max_dt;
    float snap;
};

// The first read starts at the target, so nothing animates on first sight. The step follows
// elapsed time rather than frame count: with k 18 and 0.05 s, a value covers about 59% of what is
// left. A clock that runs back counts as no time, and a long pause as max_dt at most.
float smooth(Context& context, Id key, float target, SmoothParams p) {
    const double now = timeline_now(context);
    const float v = context.update<TimelineValue>(key, [&](std::optional<TimelineValue> stored) {
        const TimelineValue from = stored.value_or(TimelineValue{now, target});
        const double dt = std::min(std::max(now - from.last_time, 0.0), p.max_dt);
        float next = from.value + (target - from.value) * (1.0f - std::exp(-p.k * static_cast<float>(dt)));
        // The exponential only approaches its target; without the snap the redraws would go on
        // long after the change could be seen.
        if (std::abs(target - next) < p.snap) next = target;
        return std::pair{TimelineValue{now, next}, next};
    });
    if (std::abs(target - v) >= p.snap) context.request_redraw();
    return v;
}

// The start of an entrance; it restarts when the previous read is more than one pass old.
template <typename Start>
double entrance_start(Context& context, Id key, double now) {
    const std::uint64_t pass = context.cumulative_pass_number();
    return context.update<Start>(key, [&](std::optional<Start> stored) {
        // The addition stops at the largest pass number instead of wrapping to 0. With a last read
        // in pass 10, pass 11 continues the entrance and pass 12 restarts it.
        const std::uint64_t limit = stored && stored->last_pass < std::numeric_limits<std::uint64_t>::max()
                                        ? stored->last_pass + 1
                                        : std::numeric_limits<std::uint64_t>::max();
        const double start = !stored || pass > limit ? now : stored->start_time;
        return std::pair{Start{start, pass}, start};
    });
}

}  // namespace

float motion_smooth_value(Context& context, Id id, float target, float rate) {
    // A NaN stored as the value would spread into every later step, so a target that is not finite
    // becomes 0.
    if (!std::isfinite(target)) target = 0.0f;
    if (reduced(context)) return target;
    const float k = std::isnan(rate) ? 1.0f : std::max(rate, 1.0f);
    return smooth(context, id.with("dk-smooth"), target, {k, 0.1, 0.0015f});
}

float motion_hover(Context& context, Id id, bool hovered) {
    const float target = hovered ? 1.0f : 0.0f;
    if (reduced(context)) return target;
    return smooth(context, id.with("dk-hover"), target, {hovered ? 18.0f : 13.0f, 0.08, 0.004f});
}

EntranceMotion motion_entrance(Context& context, Id id, bool skip) {
    // Returns the finished state without touching the stored start, so even one skipped pass makes
    // a later entrance begin anew.
    if (skip || reduced(context)) return {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, true};
    const double now = timeline_now(context);
    const double start = entrance_start<TimelineStart>(context, id.with("dk-entrance"), now);
    const double elapsed = std::max(now - start, 0.0);
    const float t = static_cast<float>(elapsed);
    EntranceMotion m;
    m.elapsed = t;
    m.fade_a = cubic_out(t, 0.17f);
    m.fade_b = cubic_out(t, 0.13f);
    const float p = std::clamp(t / 0.23f, 0.0f, 1.0f);
    if (p <= 0.0f) m.progress = 0.0f;
    else if (p >= 1.0f) m.progress = 1.0f;
    else {
        const float x = 7.5f * p;
        // The divisor is the curve's own value at x = 7.5, so progress arrives at 1 without a
        // jump.
        m.progress = std::clamp((1.0f - std::exp(-x) * (1.0f + x)) / 0.9952988f, 0.0f, 1.0f);
    }
    m.offset_px = (1.0f - m.progress) * 12.0f;
    if (elapsed < 0.348) context.request_redraw();
    return m;
}

ModalEnter modal_enter_motion(Context& context, Id id, bool skip) {
    // The default ModalEnter is the finished state: fully opaque, settled and with no offset.
    if (skip || reduced(context)) return {};
    const double now = timeline_now(context);
    const double start = entrance_start<ModalEnterStart>(context, id.with("zelko-modal-enter"), now);
    const double elapsed = std::max(now - start, 0.0);
    if (elapsed < 0.22) context.request_redraw();
    const float t = static_cast<float>(elapsed);
    ModalEnter m;
    m.scrim_alpha = cubic_out(t, 0.17f);
    m.panel_alpha = cubic_out(t, 0.13f);
    const float x = 8.0f * std::clamp(t / 0.22f, 0.0f, 1.0f);
    // The same curve as in motion_entrance, run to x = 8 over 0.22 s and divided by its value
    // there.
    m.settle = std::clamp((1.0f - (1.0f + x) * std::exp(-x)) / 0.99698085f, 0.0f, 1.0f);
    m.offset_y = (1.0f - m.settle) * 12.0f;
    return m;
}

// Starting again during a shake overwrites the stamp, so the movement begins from the start.
void start_shake(Context& context, Id id) {
    context.write_temp<double>(id.with("dk-shake"), stamp_now(context));
    context.request_redraw();
}

float shake_offset(Context& context, Id id) {
    if (reduced(context)) return 0.0f;
    const std::optional<double> start = context.read_temp<double>(id.with("dk-shake"));
    if (!start) return 0.0f;
    const double t = std::max(context.input_time() - *start, 0.0);
    // Written as a negation so that a NaN time also ends the shake.
    if (!(t < 0.32)) return 0.0f;
    context.request_redraw();
    const float tf = static_cast<float>(t);
    // A sine of 4.5 swings a second under a decaying envelope: the first peak is about 4.7, and by
    // 0.32 s the envelope is down to about 0.5.
    return std::exp(tf * -8.5f) * std::sin(6.2831855f * tf * 4.5f) * 7.5f;
}

void start_copy_feedback(Context& context, Id id) {
    context.write_temp<double>(id.with("dk-copy-t0"), stamp_now(context));
    context.request_redraw();
}

bool copy_feedback_active(Context& context, Id id) {
    const std::optional<double> start = context.read_temp<double>(id.with("dk-copy-t0"));
    if (!start) return false;
    const double d = context.input_time() - *start;
    // A clock reading earlier than the stamp counts as inactive, as does NaN.
    if (!(d >= 0.0 && d < copy_duration)) return false;
    context.request_redraw();
    return true;
}

// Reads the stamp that copy_feedback_active uses, so one start_copy_feedback drives both. Progress
// is linear, 0.5 after 0.23 s, and no value means no flash.
std::optional<float> copy_flash_progress(Context& context, Id id) {
    if (reduced(context)) return std::nullopt;
    const std::optional<double> start = context.read_temp<double>(id.with("dk-copy-t0"));
    if (!start) return std::nullopt;
    const double d = context.input_time() - *start;
    if (!(d >= 0.0 && d < flash_duration)) return std::nullopt;
    context.request_redraw();
    return static_cast<float>(d) / 0.46f;
}

}  // namespace tv::kit
