#pragma once

#include "kit/animation/easing.hpp"
#include "kit/ids.hpp"

namespace tv::kit {

class Context;

// One leg of an animated value, kept in temporary memory per transition id.
struct TransitionState {
    double start_time = 0.0;
    float from = 0.0f;
    float to = 0.0f;
    float duration = 0.0f;  // seconds, never negative
    Easing easing = Easing::Linear;
    bool scale_duration_by_distance = false;  // the leg lasts duration x min(|to - from|, 1)
};

struct Motion {
    bool moving = false;
    float value = 0.0f;
};

// The leg's value at `now`.
Motion transition_evaluate(const TransitionState& state, double now);

// Advances the transition of `id` toward `target` and reads it. A first call shows the
// target at once; a new target or new parameters start a leg from the value on screen;
// `snap` (reduced motion) jumps. Asks for a redraw while moving.
Motion transition_value(Easing easing, Context& context, Id id, bool snap, bool scale_duration_by_distance,
                        float duration, float target);

// The frame's input time in seconds, the one clock of every animation.
double input_time(const Context& context);

}  // namespace tv::kit
