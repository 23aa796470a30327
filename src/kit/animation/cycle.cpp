#include "kit/animation/cycle.hpp"

#include "kit/animation/transition.hpp"
#include "kit/context.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace tv::kit {

namespace {

// A running cycle is drawn at most about thirty times a second.
constexpr double cycle_redraw_delay_s = 0.033;

}  // namespace

float cycle_value(Context& context, Id id, bool hold, bool active, float period) {
    const Id key = id.with("zelko-cycle");
    if (!active || hold || !std::isfinite(period) || !(period > 0.0f)) {
        context.remove<double>(key);
        return 0.0f;
    }
    const double now = input_time(context);
    if (!std::isfinite(now)) return 0.0f;

    const double start = context.update<double>(key, [&](std::optional<double> stored) {
        const double s = stored && *stored <= now ? *stored : now;
        return std::pair{s, s};
    });
    context.request_redraw_after(cycle_redraw_delay_s);

    const double p = static_cast<double>(period);
    double r = std::fmod(now - start, p);
    if (r < 0.0) r += p;
    const float phase = static_cast<float>(r / p);
    // Just below a full period the quotient can round up to 1, which is phase 0.
    return phase < 1.0f ? phase : 0.0f;
}

}  // namespace tv::kit
