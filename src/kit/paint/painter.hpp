#pragma once

#include "kit/input.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/rect.hpp"

#include <cstdint>
#include <span>
#include <vector>

struct ImDrawList;

namespace tv::kit {

// Corner radii in points: north-west, north-east, south-west, south-east.
struct CornerRadii {
    std::uint8_t nw = 0;
    std::uint8_t ne = 0;
    std::uint8_t sw = 0;
    std::uint8_t se = 0;
    friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
    static constexpr CornerRadii same(std::uint8_t r) { return {r, r, r, r}; }
    // Each radius grown by `by`, saturating at 255.
    CornerRadii grow(int by) const;
};

struct Shadow {
    Color color;
    std::int8_t offset_x = 0;
    std::int8_t offset_y = 0;
    std::uint8_t blur = 0;
    std::uint8_t spread = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Where a stroke lies relative to the outline it follows.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

struct MeshVertex {
    Vec2 pos;
    Color color;
};

// Draws kit shapes into a Dear ImGui draw list. Kit colours are premultiplied; they are
// converted to straight alpha here, once, where they enter the list.
class Painter {
public:
    explicit Painter(ImDrawList* list) : list_(list) {}
    // The draw list of the Dear ImGui window being drawn.
    static Painter current();

    ImDrawList* draw_list() const { return list_; }

    void fill_rect(Rect rect, CornerRadii radii, Color color) const;
    void stroke_rect(Rect rect, CornerRadii radii, float width, Color color, StrokeKind kind) const;
    void fill_circle(Vec2 center, float radius, Color color) const;
    void line(Vec2 a, Vec2 b, float width, Color color) const;
    void polyline(std::span<const Vec2> points, bool closed, float width, Color color) const;
    void fill_convex(std::span<const Vec2> points, Color color) const;
    // A filled shape of any simple outline, concave included (ear-clipped).
    void fill_polygon(std::span<const Vec2> points, Color color) const;
    // An untextured triangle mesh with its own vertex colours.
    void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) const;
    void push_clip(Rect rect) const;
    // A clip rectangle that replaces the window's own instead of narrowing it: for what a
    // floating window paints around its content (a popup's frame and shadow).
    void push_clip_replacing(Rect rect) const;
    void pop_clip() const;

private:
    ImDrawList* list_;
};

// The outline of a rounded rectangle, clockwise from the north-west corner; radii are
// grown by `offset` (and the rectangle with them) and limited to half the side.
void rounded_rect_outline(Rect rect, CornerRadii radii, float offset, std::vector<Vec2>& out);

std::uint32_t to_imgui_color(Color premultiplied);

void paint_soft_shadow(const Painter& painter, Rect rect, CornerRadii radii, const Shadow& shadow);
void paint_focus_ring(const Painter& painter, Rect rect, CornerRadii radii, Color color);
void paint_inner_highlight(const Painter& painter, Rect rect, CornerRadii radii, Color color);
void paint_gradient_rect(const Painter& painter, Rect rect, CornerRadii radii, Color top, Color bottom);
float corner_inset(float from_top, float from_bottom, float top_radius, float bottom_radius);

}  // namespace tv::kit
