#pragma once

#include "kit/chrome/panels.hpp"

namespace tv::kit {

struct TopPanelShown {
    Response response;  // hover only
    Rect rect;
};

// A panel across the region's full width at its top (below the panels shown above it),
// exactly `height` high, with the frame painted under the content; the region's layout
// continues below it.
TopPanelShown top_panel_show(Ui& ui, Id id, float height, const PanelFrame& frame,
                             const std::function<void(Ui&)>& content);

}  // namespace tv::kit
