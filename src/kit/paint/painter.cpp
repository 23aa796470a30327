/*
 * Turns kit shapes into Dear ImGui draw-list geometry. Rectangles become point outlines, built
 * corner by corner, which then go to the convex fill or the polyline. Blurred shadows, two-colour
 * gradients and concave shapes build their own vertices and indices and go through mesh. Colours
 * stay premultiplied on the way and pass through to_imgui_color as they enter the list. A Painter
 * holds just the list pointer and does not free it, so the list must outlive the Painter.
 */
#include "kit/paint/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::kit {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// Line segments for one quarter arc, growing with the radius: 6 points gives 4 + 2 = 6, and
// anything above 19.5 reaches the cap of 16. Zero marks a square corner, which needs a single
// point.
int corner_segments(float radius) {
    if (radius <= 0.0f) return 0;
    return std::clamp(static_cast<int>(std::ceil(radius / 1.5f)) + 2, 3, 16);
}

// Twice the signed area of the triangle o, a, b. With y pointing down, a positive value means a
// clockwise turn on screen; zero means the three points lie on one line.
float cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool is_convex(std::span<const Vec2> pts) {
    const std::size_t n = pts.size();
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float c = cross(pts[i], pts[(i + 1) % n], pts[(i + 2) % n]);
        // Nearly straight corners and repeated points have no usable turn direction, so they do
        // not decide the sign.
        if (std::fabs(c) < 1e-6f) continue;
        const int s = c > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

// Accepts either winding, since it asks just whether the three signs disagree. A point on an edge
// gives a zero and counts as inside, which makes the ear test strict about touching vertices.
bool inside_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    const float d1 = cross(a, b, p);
    const float d2 = cross(b, c, p);
    const float d3 = cross(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Ear clipping of a simple polygon into triangles (indices into `pts`).
void triangulate(std::span<const Vec2> pts, std::vector<std::uint32_t>& out) {
    // Indices of the vertices not yet clipped, in outline order. Each clipped ear removes one, so
    // a clean run over n points yields n - 2 triangles, the last coming from the fan after the
    // loop.
    std::vector<std::uint32_t> ring(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) ring[i] = static_cast<std::uint32_t>(i);
    float area = 0.0f;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2 a = pts[i];
        const Vec2 b = pts[(i + 1) % pts.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // The sign of the outline's area gives its winding; multiplying by it lets the corner test
    // below work for clockwise and anticlockwise outlines alike.
    const float orient = area >= 0 ? 1.0f : -1.0f;
    std::size_t guard = 0;
    while (ring.size() > 3 && guard < pts.size() * pts.size()) {
        ++guard;
        bool clipped = false;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const std::uint32_t ia = ring[(i + ring.size() - 1) % ring.size()];
            const std::uint32_t ib = ring[i];
            const std::uint32_t ic = ring[(i + 1) % ring.size()];
            // A reflex or straight corner cannot be an ear: its triangle would lie outside the
            // shape or have no area.
            if (cross(pts[ia], pts[ib], pts[ic]) * orient <= 0) continue;
            bool ear = true;
            for (std::uint32_t j : ring) {
                if (j == ia || j == ib || j == ic) continue;
                if (inside_triangle(pts[j], pts[ia], pts[ib], pts[ic])) {
                    ear = false;
                    break;
                }
            }
            if (!ear) continue;
            out.insert(out.end(), {ia, ib, ic});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // degenerate outline: fan the rest
    }
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) out.insert(out.end(), {ring[0], ring[i], ring[i + 1]});
}

// Appends the four corner arcs clockwise. A negative `segments` picks a count per corner; a fixed
// count makes every corner emit segments + 1 points, square ones by repeating their point.
// paint_soft_shadow depends on this, because it joins rings point by point.
void outline_with_segments(Rect rect, CornerRadii radii, float offset, int segments, std::vector<Vec2>& out) {
    const Rect r = rect.expand(offset);
    const float half = std::max(std::min(r.width(), r.height()) * 0.5f, 0.0f);
    // Growing the radius along with the rectangle keeps the offset curve concentric with the
    // original: radius 6 at offset -0.5 becomes 5.5. The limit of half the shorter side stops
    // neighbouring arcs from overlapping.
    const auto radius = [&](std::uint8_t base) { return std::clamp(base + offset, 0.0f, half); };
    struct Corner {
        float cx, cy, rad, start;
    };
    const float nw = radius(radii.nw), ne = radius(radii.ne), se = radius(radii.se), sw = radius(radii.sw);
    // Listed in drawing order, so south-east comes before south-west, unlike the fields of
    // CornerRadii. Each start angle begins a quarter turn that is clockwise on screen: pi points
    // left, and the north-west arc runs from there to the top.
    const Corner corners[4] = {
        {r.min.x + nw, r.min.y + nw, nw, pi},
        {r.max.x - ne, r.min.y + ne, ne, 1.5f * pi},
        {r.max.x - se, r.max.y - se, se, 0.0f},
        {r.min.x + sw, r.max.y - sw, sw, 0.5f * pi},
    };
    for (const Corner& c : corners) {
        const int n = segments < 0 ? corner_segments(c.rad) : segments;
        if (n == 0 || c.rad <= 0.0f) {
            for (int i = 0; i <= std::max(n, 0); ++i) out.push_back({c.cx, c.cy});
            continue;
        }
        for (int i = 0; i <= n; ++i) {
            const float a = c.start + 0.5f * pi * static_cast<float>(i) / static_cast<float>(n);
            out.push_back({c.cx + std::cos(a) * c.rad, c.cy + std::sin(a) * c.rad});
        }
    }
}

}  // namespace

CornerRadii CornerRadii::grow(int by) const {
    // `v + by` is computed as int, so it cannot wrap before the clamp; a negative `by` stops at 0.
    const auto g = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v + by, 0, 255)); };
    return {g(nw), g(ne), g(sw), g(se)};
}

// Expects a premultiplied colour. Passing one that is already straight would divide by alpha a
// second time and brighten it.
std::uint32_t to_imgui_color(Color c) {
    const Color s = unpremultiply(c);
    // A faded scope (a disabled region's controls) lowers the toolkit's style alpha.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    // Without a context there is no style to read, so the colour keeps its own alpha. Otherwise
    // alpha 128 under a style alpha of 0.5 is written as 64.
    const float fade = g != nullptr ? std::clamp(g->Style.Alpha, 0.0f, 1.0f) : 1.0f;
    const auto a = fade >= 1.0f ? s.a : static_cast<std::uint8_t>(std::lround(static_cast<float>(s.a) * fade));
    return IM_COL32(s.r, s.g, s.b, a);
}

// Points are appended, so a caller that reuses `out` has to clear it first.
void rounded_rect_outline(Rect rect, CornerRadii radii, float offset, std::vector<Vec2>& out) {
    outline_with_segments(rect, radii, offset, -1, out);
}

Painter Painter::current() { return Painter(ImGui::GetWindowDrawList()); }

void Painter::fill_rect(Rect rect, CornerRadii radii, Color color) const {
    if (color.a == 0) return;
    std::vector<Vec2> pts;
    rounded_rect_outline(rect, radii, 0.0f, pts);
    fill_convex(pts, color);
}

void Painter::stroke_rect(Rect rect, CornerRadii radii, float width, Color color, StrokeKind kind) const {
    if (color.a == 0 || width <= 0.0f) return;
    // A polyline is centred on its path, so the path moves by half the width to put the whole
    // stroke on one side. A 3 point Outside stroke follows a path 1.5 points out and covers 0 to
    // 3.
    const float offset = kind == StrokeKind::Inside ? -width * 0.5f : kind == StrokeKind::Outside ? width * 0.5f : 0.0f;
    std::vector<Vec2> pts;
    rounded_rect_outline(rect, radii, offset, pts);
    polyline(pts, true, width, color);
}

void Painter::fill_circle(Vec2 center, float radius, Color color) const {
    if (color.a == 0 || radius <= 0.0f) return;
    // A segment count of 0 lets Dear ImGui choose one from the radius.
    list_->AddCircleFilled(im(center), radius, to_imgui_color(color), 0);
}

void Painter::line(Vec2 a, Vec2 b, float width, Color color) const {
    const Vec2 pts[2] = {a, b};
    polyline(pts, false, width, color);
}

namespace {

// The points in Dear ImGui's type; short paths (every line and most shapes) stay on the
// stack, so painting them allocates nothing.
template <typename Draw>
void with_imgui_points(std::span<const Vec2> points, Draw&& draw) {
    // Large enough for any outline from rounded_rect_outline, which has at most 4 * (16 + 1) = 68
    // points. The array passed to `draw` lives just for that call.
    constexpr std::size_t stack_points = 96;
    if (points.size() <= stack_points) {
        std::array<ImVec2, stack_points> pts;
        for (std::size_t i = 0; i < points.size(); ++i) pts[i] = im(points[i]);
        draw(pts.data(), static_cast<int>(points.size()));
        return;
    }
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Vec2 p : points) pts.push_back(im(p));
    draw(pts.data(), static_cast<int>(pts.size()));
}

}  // namespace

void Painter::polyline(std::span<const Vec2> points, bool closed, float width, Color color) const {
    if (points.size() < 2 || color.a == 0 || width <= 0.0f) return;
    with_imgui_points(points, [&](const ImVec2* pts, int n) {
        // The closed flag joins the last point to the first, so callers do not repeat the starting
        // point.
        list_->AddPolyline(pts, n, to_imgui_color(color), closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
    });
}

// The outline must be convex, and this is not checked here; fill_polygon tests for it before
// calling.
void Painter::fill_convex(std::span<const Vec2> points, Color color) const {
    if (points.size() < 3 || color.a == 0) return;
    with_imgui_points(points, [&](const ImVec2* pts, int n) {
        list_->AddConvexPolyFilled(pts, n, to_imgui_color(color));
    });
}

void Painter::fill_polygon(std::span<const Vec2> points, Color color) const {
    if (points.size() < 3 || color.a == 0) return;
    if (is_convex(points)) {
        fill_convex(points, color);
        return;
    }
    std::vector<std::uint32_t> indices;
    triangulate(points, indices);
    std::vector<MeshVertex> vertices;
    vertices.reserve(points.size());
    for (Vec2 p : points) vertices.push_back({p, color});
    mesh(vertices, indices);
    // The mesh has hard edges; a hairline along the outline gives them the fringe
    // that convex fills get from Dear ImGui. A translucent colour would show the
    // overlap, so it keeps the hard edge.
    if (color.a == 255) polyline(points, true, 0.75f, color);
}

void Painter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) const {
    if (vertices.empty() || indices.empty()) return;
    // Reserves the exact counts that the loops below write through the raw pointers. Writing more
    // or fewer elements than reserved would corrupt the list.
    list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    // Read after PrimReserve, which may begin a new vertex offset and restart the index count; a
    // base taken earlier could then point at the wrong vertices.
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    for (const MeshVertex& v : vertices) {
        list_->_VtxWritePtr->pos = im(v.pos);
        list_->_VtxWritePtr->uv = uv;
        list_->_VtxWritePtr->col = to_imgui_color(v.color);
        ++list_->_VtxWritePtr;
    }
    for (std::uint32_t i : indices) *list_->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
    // Moves the index count past these vertices, so that the next primitive numbers its own from
    // there.
    list_->_VtxCurrentIdx += static_cast<unsigned int>(vertices.size());
}

// The last argument intersects the rectangle with the current clip. Each push, of either kind,
// needs a matching pop_clip on the same list.
void Painter::push_clip(Rect rect) const { list_->PushClipRect(im(rect.min), im(rect.max), true); }
void Painter::push_clip_replacing(Rect rect) const { list_->PushClipRect(im(rect.min), im(rect.max), false); }
void Painter::pop_clip() const { list_->PopClipRect(); }

void paint_soft_shadow(const Painter& painter, Rect rect, CornerRadii radii, const Shadow& shadow) {
    if (rect.width() <= 1.0f || rect.height() <= 1.0f || shadow.color.a == 0) return;
    const Rect body = rect.translate({static_cast<float>(shadow.offset_x), static_cast<float>(shadow.offset_y)})
                          .expand(static_cast<float>(shadow.spread));
    const CornerRadii grown = radii.grow(shadow.spread);
    if (shadow.blur == 0) {
        painter.fill_rect(body, grown, shadow.color);
        return;
    }
    // Dear ImGui has no blur: rings of the outline from half the blur inside to half
    // outside, fading with a smoothstep, and a solid core.
    constexpr int rings = 6;
    const float half_min = std::min(body.width(), body.height()) * 0.5f;
    // Never reaches the middle of the body, so the innermost ring keeps some area. With a blur of
    // 12 the rings run from -6 to 6 in steps of 2; if half the shorter side is 4, the inner edge
    // stops at -3.5.
    const float inner = -std::min(shadow.blur * 0.5f, half_min - 0.5f);
    const float outer = shadow.blur * 0.5f;
    // One count for every ring, taken from the largest radius. Counts chosen per ring would differ
    // and break the index arithmetic below.
    const int segments = std::clamp(corner_segments(std::max({grown.nw, grown.ne, grown.sw, grown.se}) + outer), 3, 16);
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<Vec2> ring;
    std::size_t per_ring = 0;
    for (int k = 0; k <= rings; ++k) {
        const float t = static_cast<float>(k) / rings;
        const float fade = 1.0f - t * t * (3.0f - 2.0f * t);
        ring.clear();
        outline_with_segments(body, grown, inner + (outer - inner) * t, segments, ring);
        per_ring = ring.size();
        for (Vec2 p : ring) vertices.push_back({p, scale_alpha(shadow.color, fade)});
    }
    const auto n = static_cast<std::uint32_t>(per_ring);
    // The solid core: a fan over the innermost ring, whose vertices come first and have a fade of
    // 1. The ring is convex, so a fan covers it.
    for (std::uint32_t i = 1; i + 1 < n; ++i) indices.insert(indices.end(), {0, i, i + 1});
    for (std::uint32_t k = 0; k < rings; ++k) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = k * n + i;
            // The modulo joins a ring's last point to its first. Adding n to an index gives the
            // same point on the next ring out, and each quad becomes two triangles.
            const std::uint32_t b = k * n + (i + 1) % n;
            indices.insert(indices.end(), {a, b, b + n, a, b + n, a + n});
        }
    }
    painter.mesh(vertices, indices);
}

void paint_focus_ring(const Painter& painter, Rect rect, CornerRadii radii, Color color) {
    // The soft band covers 1.5 to 4.5 points outside the rectangle, leaving a gap before the solid
    // line that lies just inside it. Alpha 44 replaces the colour's own alpha instead of scaling
    // it.
    painter.stroke_rect(rect.expand(1.5f), radii.grow(2), 3.0f, with_alpha(color, 44), StrokeKind::Outside);
    painter.stroke_rect(rect, radii, 1.5f, color, StrokeKind::Inside);
}

void paint_inner_highlight(const Painter& painter, Rect rect, CornerRadii radii, Color color) {
    if (color.a == 0 || rect.width() <= 4.0f || rect.height() <= 3.0f) return;
    // Starts and ends past the top corner arcs, and at least 2 points in from the sides, so the
    // straight line does not stick out of a rounded corner.
    const float left = rect.min.x + std::max<float>(radii.nw, 2.0f);
    const float right = rect.max.x - std::max<float>(radii.ne, 2.0f);
    if (right - left <= 2.0f) return;
    Color straight = unpremultiply(color);
    const std::uint8_t alpha = limit_byte(color.a * 0.55);
    straight.a = std::max<std::uint8_t>(alpha, 1);
    const Color c = alpha == 255 ? Color{straight.r, straight.g, straight.b, 255} : premultiply(straight);
    painter.line({left, rect.min.y + 1.0f}, {right, rect.min.y + 1.0f}, 1.0f, c);
}

// How far a rounded side lies inside the straight one at a given height. For radius 10 at depth 5
// it is 10 - sqrt(100 - 25) = 1.34; at depth 0 it is the whole radius, and beyond the radius it is
// 0. The larger of the two corners' insets is used.
float corner_inset(float from_top, float from_bottom, float top_radius, float bottom_radius) {
    float inset = 0.0f;
    const auto one = [](float r, float d) {
        if (r <= 0.2f || d >= r) return 0.0f;
        return std::max(r - std::sqrt(std::max(r * r - (r - d) * (r - d), 0.0f)), 0.0f);
    };
    inset = std::max(inset, one(top_radius, from_top));
    inset = std::max(inset, one(bottom_radius, from_bottom));
    return inset;
}

// Builds a strip of horizontal rows, each with a left and a right vertex of one colour. Rows are
// placed first, then sorted and thinned, and finally inset at both ends to follow the corners.
// Equal colours take the plain fill instead.
void paint_gradient_rect(const Painter& painter, Rect rect, CornerRadii radii, Color top, Color bottom) {
    const float width = rect.width();
    const float height = rect.height();
    if (width <= 0.5f || height <= 0.5f) return;
    if (top == bottom) {
        painter.fill_rect(rect, radii, top);
        return;
    }
    const float m = std::max(std::min(width, height) * 0.5f, 0.0f);
    const float nw = std::min<float>(radii.nw, m), ne = std::min<float>(radii.ne, m);
    const float sw = std::min<float>(radii.sw, m), se = std::min<float>(radii.se, m);
    const float top_r = std::max(nw, ne);
    const float bottom_r = std::max(sw, se);
    const float y0 = rect.min.y;
    const float y1 = rect.max.y;

    // Exactly the largest possible number of rows: 9 for the top corners, 31 between and 9 for the
    // bottom. Raising any of those loop counts means enlarging this array.
    float rows[49];
    int count = 0;
    if (top_r > 0.5f) {
        // The cosine packs rows near the edge, where the arc's inset changes fastest. For radius
        // 10, the middle step lies 2.93 points down instead of 5.
        for (int i = 0; i <= 8; ++i) rows[count++] = y0 + (1.0f - std::cos(i / 8.0f * pi / 2.0f)) * top_r;
    } else {
        rows[count++] = y0;
    }
    const float a = std::min(y0 + top_r, (y0 + y1) * 0.5f);
    const float b = std::max(y1 - bottom_r, a);
    if (b - a > 1.0f) {
        for (int j = 1; j <= 31; ++j) rows[count++] = a + (b - a) * static_cast<float>(j) / 32.0f;
    }
    if (bottom_r > 0.5f) {
        for (int i = 0; i <= 8; ++i) rows[count++] = y1 - (1.0f - std::sin(i / 8.0f * pi / 2.0f)) * bottom_r;
    } else {
        rows[count++] = y1;
    }
    std::sort(rows, rows + count);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Rows closer than 0.05 points would make sliver triangles, for instance where the top and
        // bottom arcs meet.
        if (kept > 0 && rows[i] - rows[kept - 1] < 0.05f) continue;
        rows[kept++] = rows[i];
    }
    if (kept == 1) {
        painter.fill_rect(rect, radii, top);
        return;
    }
    std::vector<MeshVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(kept) * 2);
    const float cx = rect.center().x;
    for (int i = 0; i < kept; ++i) {
        const float y = rows[i];
        const float s = std::clamp((y - y0) / std::max(height, 1.0f), 0.0f, 1.0f);
        // Smoothstep flattens the gradient towards both edges: a quarter of the way down, the mix
        // is 0.156, so a channel going from 100 to 200 is 116 there.
        const float e = s * s * (3.0f - 2.0f * s);
        const auto ch = [&](std::uint8_t t, std::uint8_t bo) { return limit_byte(t + (bo - t) * static_cast<double>(e)); };
        const Color c{ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), ch(top.a, bottom.a)};
        // Both ends are held at the centre line, so rounding in a very round shape cannot make the
        // left and right edges cross.
        const float lx = std::min(rect.min.x + corner_inset(y - y0, y1 - y, nw, sw), cx);
        const float rx = std::max(rect.max.x - corner_inset(y - y0, y1 - y, ne, se), lx);
        vertices.push_back({{lx, y}, c});
        vertices.push_back({{rx, y}, c});
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(kept - 1) * 6);
    for (std::uint32_t k = 0; k + 1 < static_cast<std::uint32_t>(kept); ++k) {
        // Vertices come in left and right pairs, so v and v + 1 are this row and v + 2 and v + 3
        // the next.
        const std::uint32_t v = 2 * k;
        indices.insert(indices.end(), {v, v + 1, v + 3, v, v + 3, v + 2});
    }
    painter.mesh(vertices, indices);
}

}  // namespace tv::kit
