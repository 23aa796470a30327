/*
 * Moves a float toward its target over time, one stored leg per id. Each call reads the stored
 * leg, keeps or replaces it, and evaluates the result at the frame's input time. The evaluation
 * uses nothing but the leg and the time, so the same function also finds where an interrupted leg
 * has got to.
 */
#include "kit/animation/transition.hpp"

#include "kit/context.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tv::kit {

namespace {

// 1 - 2^-25: progress this close to the end counts as finished.
constexpr double finished_progress = 0.9999999701976776;

}  // namespace

double input_time(const Context& context) { return context.input_time(); }

Motion transition_evaluate(const TransitionState& state, double now) {
    float d = state.duration;
    // With a duration of 0.2 s, a move from 0 to 0.25 lasts 0.05 s, while a move from 0 to 40
    // lasts the full 0.2 s.
    if (state.scale_duration_by_distance) d *= std::min(std::abs(state.to - state.from), 1.0f);
    // A zero duration has to leave here, before the division by d.
    if (state.from == state.to || d == 0.0f) return {false, state.to};
    const double p = std::clamp((now - state.start_time) / static_cast<double>(d), 0.0, 1.0);
    if (p >= finished_progress) return {false, state.to};
    const float e = apply_easing(state.easing, static_cast<float>(p));
    return {true, state.to * e + state.from * (1.0f - e)};
}

Motion transition_value(Easing easing, Context& context, Id id, bool snap, bool scale_duration_by_distance,
                        float duration, float target) {
    if (!std::isfinite(target)) target = 0.0f;
    if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
    double now = input_time(context);
    if (!std::isfinite(now)) now = 0.0;

    const Motion motion = context.update<TransitionState>(
        id.with("zelko-transition"), [&](std::optional<TransitionState> stored) {
            // Both ends are the target, so this leg evaluates as finished. It stands for a first
            // call, a snap, a zero duration and a clock that has gone backwards.
            const TransitionState settled{now, target, target, duration, easing, scale_duration_by_distance};
            TransitionState next = settled;
            if (stored && !snap && duration != 0.0f && stored->start_time <= now) {
                const bool same_leg = stored->to == target && stored->duration == duration &&
                                      stored->easing == easing &&
                                      stored->scale_duration_by_distance == scale_duration_by_distance;
                if (same_leg) {
                    next = *stored;
                } else {
                    const float on_screen = transition_evaluate(*stored, now).value;
                    next = {now, on_screen, target, duration, easing, scale_duration_by_distance};
                }
            }
            // The first half is stored for the next call and the second is what update returns.
            return std::pair{next, transition_evaluate(next, now)};
        });
    if (motion.moving) context.request_redraw();
    return motion;
}

}  // namespace tv::kit
