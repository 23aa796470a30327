#pragma once

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::kit {

// The one-line content of the status bar: a status badge and text at the left, a
// summary of short metrics at the right.
struct MetricStrip {
    std::optional<std::string> detail;
    std::optional<std::string> summary;
    std::string text;
    std::vector<std::string> parts;
    std::uint64_t id_source = 0;
    Tone status = Tone::Neutral;
    bool rounded_corners = false;
};

// The summary: `summary` when set, else the non-empty parts joined with " · ".
std::string metric_strip_summary_text(const MetricStrip& strip);
// Paints the summary right-aligned in `zone`, cut with "…" when it does not fit.
void metric_strip_summary(Ui& ui, Rect zone, std::string_view summary, const KitTheme& theme);
Response metric_strip_show(Ui& ui, const MetricStrip& strip, const KitTheme& theme);

}  // namespace tv::kit
