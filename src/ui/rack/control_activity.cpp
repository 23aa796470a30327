#include "ui/rack/control_activity.hpp"

#include <cmath>
#include <initializer_list>

namespace tv::ui {

namespace {

using engine::ModuleKind;

bool any_of(std::string_view key, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (k == key) return true;
    return false;
}

}  // namespace

bool control_is_active(const engine::ModuleKindInfo& info, const engine::ModuleState& slot, std::string_view key) {
    if (!slot.enabled) return false;
    const auto value = [&](std::string_view k) { return slot.get_param(info, k); };
    const auto on = [&](std::string_view k) {
        const auto v = value(k);
        return v && *v > 0.0f;
    };
    switch (info.module_kind()) {
    case ModuleKind::Comp:
        if (key == "rms_time") return on("rms_mix");
        if (key == "stereo_link") return on("channels");
        return true;
    case ModuleKind::DynamicEq:
        if (key == "rms_time") return on("rms_mix");
        return true;
    case ModuleKind::Expander:
        if (key == "rms_time") return on("rms_mix");
        if (key == "mix") return !on("listen");
        if (key == "peak_decay") {
            const auto mix = value("rms_mix");
            return mix && *mix < 1.0f;
        }
        return true;
    case ModuleKind::Chorus:
        if (key == "rate") return !on("sync");
        if (key == "cycle") return on("sync");
        if (any_of(key, {"wave", "phase", "drift"})) return on("depth") && on("excursion");
        return true;
    case ModuleKind::Phaser: {
        const auto engine = value("engine");
        if (!engine || !(*engine >= 0.5f)) return true;
        const float touch = std::fabs(value("touch").value_or(0.0f));
        if (key == "rate") return on("depth") && touch < 1.0f && !on("cycle");
        if (any_of(key, {"wave", "cycle", "phase"})) return on("depth") && touch < 1.0f;
        if (key == "recovery") return on("depth") && touch > 0.0f;
        if (any_of(key, {"polarity", "damping"})) return on("feedback");
        return true;
    }
    case ModuleKind::Delay:
        if (key == "time") return !on("sync");
        if (key == "division") return on("sync");
        return true;
    case ModuleKind::PatternDelay:
        if (key == "base") return !on("division");
        if (any_of(key, {"crossfeed", "loop_high", "source", "loop_low"})) return on("feedback");
        if (key == "duck_release") return on("duck_db");
        return true;
    case ModuleKind::HarmonicTremolo:
        if (key == "rate") return !on("harmonic_division");
        if (any_of(key, {"pick_floor", "recovery"})) return on("protect");
        return true;
    default:
        return true;
    }
}

}  // namespace tv::ui
