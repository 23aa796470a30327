#pragma once

// The deck's tuner launcher: status dot, optional icon, title and the current reading.

#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::studio {

inline constexpr float tuner_hover_seconds = 0.1f;

enum class TunerStatus : std::uint8_t { NoSignal, InTune, OutOfTune };

struct TunerButton {
    std::optional<float> cents;
    std::string label;
    std::optional<std::string> note;
    std::optional<std::string> detail;
    std::optional<std::string> tooltip;
    float width = 140.0f;
    float tolerance = 5.0f;
    bool active = false;
    std::uint8_t in_tune = 2;  // 0 out of tune, 1 in tune, 2 from cents and tolerance
    std::uint8_t size = 0;     // 0 by density, 1 small, 2 medium, 3 large
    kit::KitIcon icon = kit::no_icon;
    std::uint64_t id_source = 0;

    kit::Response show(kit::Ui& ui) const;
};

struct TunerReading {
    std::string reading;  // "--" without a note
    std::string caption;  // label, separator, reading
    TunerStatus status = TunerStatus::NoSignal;
};
// Cents that are not finite count as absent.
TunerReading tuner_reading(const TunerButton& button);
// "+2", "-3", "0": rounded to a whole number, ties to even, signed unless it rounds to zero.
std::string signed_cents(float cents);

struct TunerMetrics {
    float font_size;
    float height;
    float radius;
};
TunerMetrics tuner_metrics(std::uint8_t size, bool comfortable);

}  // namespace tv::studio
