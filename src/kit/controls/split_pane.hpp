#pragma once

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <functional>

namespace tv::kit {

enum class SplitSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// A drag of the divider in progress: where it began along the axis and the size then.
struct SplitDragState {
    float start_coordinate = 0.0f;
    float start_size = 0.0f;
};

struct SplitLimits {
    float min = 0.0f;
    float max = 0.0f;
};

// A primary pane of adjustable size, an 8-point divider and a secondary pane taking the rest.
struct SplitPane {
    std::uint64_t id_salt = 0;
    float default_size = 240.0f;
    float min_primary = 0.0f;
    float min_secondary = 0.0f;
    SplitSide side = SplitSide::Left;

    // `size` (the caller's, NaN for unset) is read and written when the user resizes.
    void show(Ui& ui, float& size, const std::function<void(Ui&)>& primary,
              const std::function<void(Ui&)>& secondary) const;
    // The drag logic: the size after this frame's input on the handle.
    float update_size(Ui& ui, const Allocation& handle, float& size, SplitLimits limits, float current) const;

    Id split_id(const Ui& ui) const;
    Id handle_id(const Ui& ui) const { return split_id(ui).with("handle"); }
    // The limits of the primary pane for `room` points between the panes.
    SplitLimits limits(double room) const;
};

// Sets the resize cursor and paints the divider line and grip.
void split_pane_divider(const SplitPane& split, Ui& ui, const Allocation& handle, Rect rect, const KitTheme& theme);

}  // namespace tv::kit
