#pragma once

#include "kit/controls/button.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tv::kit {

struct SegmentItem {
    std::string_view label;
    KitIcon icon = no_icon;
    bool enabled = true;
};

struct SegmentedMetrics {
    float height;
    float text_size;
    float trough_radius;
    float indicator_radius;
};
SegmentedMetrics segmented_metrics(ControlSize size, bool comfortable);

// A row of mutually exclusive choices in one trough; the chosen segment carries a
// raised indicator that fades in and out.
struct SegmentedControl {
    std::optional<float> width;
    std::uint64_t id_salt = 0;
    bool focus_on_click = true;
    ControlSize size = ControlSize::Default;

    // Writes the chosen index; `changed` is set when a click or key changed it.
    Response show(Ui& ui, std::span<const SegmentItem> items, std::uint64_t& chosen) const;
    Id control_id(const Ui& ui) const;
    Id segment_id(const Ui& ui, std::uint64_t index) const;
};

}  // namespace tv::kit
