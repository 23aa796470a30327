#pragma once

// Layout steps Dear ImGui lacks: content placed from the right edge, and vertex fading
// for regions drawn at an opacity.

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"

#include <functional>

struct ImDrawList;

namespace tv::kit {

class Ui;

// Runs `content` so that its right edge lies at `right_x` and it is centred on
// `center_y`, using its size from the last time it ran under `key` (a changed size asks
// for a redraw). The region's cursor moves on below the tallest of the row. Returns the
// content's rectangle.
Rect right_to_left(Ui& ui, Id key, float right_x, float center_y, const std::function<void(Ui&)>& content);

// Runs `content` as one block at the cursor: its lines start at the cursor's x and may
// reach `width` points to the right. The region then moves on as after one item of the
// block's size (so blocks side by side take `same_line`). Returns the block's rectangle.
Rect block_show(Ui& ui, float width, const std::function<void(Ui&)>& content);

// The size `content` took when last run under `key` (zero before its first run).
Vec2 remembered_extent(const Ui& ui, Id key);

// Limits the width that the region's content may take (what available_width and the
// toolkit's own widgets see) to end at `right_x`, for the scope's life.
class RegionRightEdge {
public:
    explicit RegionRightEdge(float right_x);
    ~RegionRightEdge();
    RegionRightEdge(const RegionRightEdge&) = delete;
    RegionRightEdge& operator=(const RegionRightEdge&) = delete;

private:
    float content_max_ = 0.0f;
    float work_max_ = 0.0f;
};

// Multiplies the alpha of the vertices a draw list received since construction (or
// between mark() and fade()) by a factor: the opacity of a region.
class VertexFade {
public:
    explicit VertexFade(ImDrawList* list);
    void mark();
    // Fades the vertices from the mark to now.
    void fade(float factor) const;
    // Fades every vertex of the list (a child window's own list).
    static void fade_all(ImDrawList* list, float factor);

private:
    ImDrawList* list_;
    int start_ = 0;
};

}  // namespace tv::kit
