/*
 * Converts one frame of ImGui draw lists into primitives that own their vertices and indices, so
 * the output doesn't point into ImGui's buffers. The atlas is handled first and is emitted only
 * when its pointer or size differs from what the adapter remembers from earlier calls. Then each
 * command, in list order, yields exactly one primitive, even when it has nothing to draw. Texture
 * ids for the upload and for the meshes agree because both map the atlas to the same managed id.
 */
#include "raster/imgui_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "raster/huge_pages.hpp"
#include "raster/pixel.hpp"

namespace tv::raster {
namespace {

// ImGui's colours are straight alpha with red in the low byte.
std::uint32_t premultiply(std::uint32_t straight) {
    const std::uint32_t a = alpha_of(straight);
    return rgba(mul_div255(channel_of(straight, 0), a), mul_div255(channel_of(straight, 1), a),
                mul_div255(channel_of(straight, 2), a), a);
}

}  // namespace

TextureId texture_id_of(const void* im_texture_id, const void* font_atlas_id) {
    // Tested first, so a null id also means the atlas while the atlas's own id is still null.
    if (im_texture_id == font_atlas_id) return TextureId{TextureId::kManaged, 0};
    // Cleared first because a pointer narrower than 64 bits fills only part of it.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &im_texture_id, sizeof(im_texture_id));
    return TextureId{TextureId::kUser, bits};
}

void ImGuiFrameAdapter::convert(const ImDrawData& data, ImFontAtlas& atlas, FrameInput& out) {
    out.primitives.clear();
    // An upload appears only in the output of the call that noticed the change, so a consumer that
    // skips that output misses it.
    out.textures = {};
    // A zero, negative or NaN scale falls back to 1.
    out.pixels_per_point = data.FramebufferScale.x > 0.0f ? data.FramebufferScale.x : 1.0f;

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // Texels rewritten at the same address and size look unchanged here; invalidate_atlas makes
    // the pointer comparison fail, since pixels is not null at that point.
    if (pixels != nullptr && width > 0 && height > 0 &&
        (pixels != atlas_pixels_ || width != atlas_width_ || height != atlas_height_)) {
        ImageDelta image;
        image.width = static_cast<std::size_t>(width);
        image.height = static_cast<std::size_t>(height);
        assign_zeroed(image.pixels, image.width * image.height);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            std::uint32_t straight = 0;
            std::memcpy(&straight, pixels + 4 * i, 4);
            image.pixels[i] = premultiply(straight);
        }
        image.options = {1, 0, 0, 0};  // linear, clamp to edge
        out.textures.set.push_back({TextureId{TextureId::kManaged, 0}, std::move(image)});
        atlas_pixels_ = pixels;
        atlas_width_ = width;
        atlas_height_ = height;
    }

    const ImVec2 origin = data.DisplayPos;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            const std::array<float, 4> clip{cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y,
                                            cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y};
            if (cmd.UserCallback != nullptr) {
                // The callback isn't called here; an empty entry holds its place in the order.
                out.primitives.push_back(ClippedPrimitive{clip, PaintCallback{}});
                continue;
            }
            Mesh mesh;
            mesh.texture = texture_id_of(cmd.TextureId, atlas.TexID);
            const std::size_t first = cmd.IdxOffset;
            // Clamps the range to the index buffer: with 10 indices, a start of 6 and 9 elements
            // gives 4, and a start of 12 gives 0.
            const std::size_t count = std::min<std::size_t>(cmd.ElemCount, list.IdxBuffer.Size - std::min<std::size_t>(first, list.IdxBuffer.Size));
            // Only the vertices this command uses, indices rebased, so that an
            // edit elsewhere in the list leaves this primitive's key unchanged.
            std::uint64_t lo = std::numeric_limits<std::uint64_t>::max(), hi = 0;
            for (std::size_t k = 0; k < count; ++k) {
                // The sum is taken in 64 bits so that a large vertex offset can't wrap back into
                // range.
                const std::uint64_t index = std::uint64_t{list.IdxBuffer[static_cast<int>(first + k)]} + cmd.VtxOffset;
                lo = std::min(lo, index);
                hi = std::max(hi, index);
            }
            // Checking the highest index covers them all. Indices 4, 5, 6, 4, 6, 7 with vertex
            // offset 100 give lo 104 and hi 107, so four vertices are copied and the indices
            // become 0, 1, 2, 0, 2, 3.
            if (count != 0 && hi < static_cast<std::uint64_t>(list.VtxBuffer.Size)) {
                mesh.indices.reserve(count);
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint64_t index = std::uint64_t{list.IdxBuffer[static_cast<int>(first + k)]} + cmd.VtxOffset;
                    mesh.indices.push_back(static_cast<std::uint32_t>(index - lo));
                }
                mesh.vertices.reserve(hi - lo + 1);
                // Vertices between lo and hi that no index names are copied too, which keeps the
                // rebasing a plain subtraction.
                for (std::uint64_t v = lo; v <= hi; ++v) {
                    const ImDrawVert& src = list.VtxBuffer[static_cast<int>(v)];
                    mesh.vertices.push_back(Vertex{{src.pos.x - origin.x, src.pos.y - origin.y}, {src.uv.x, src.uv.y},
                                                   premultiply(src.col)});
                }
            }
            // An index past the vertex list leaves an empty mesh: nothing drawn, index kept.
            out.primitives.push_back(ClippedPrimitive{clip, std::move(mesh)});
        }
    }
}

}  // namespace tv::raster
