#pragma once

#include <cstdint>
#include <vector>

#include "raster/mesh.hpp"
#include "raster/renderer.hpp"

struct ImDrawData;
struct ImFontAtlas;

// Turns Dear ImGui's draw data into the renderer's own input: one clipped
// primitive per draw command, positions relative to the display origin, colours
// and texels premultiplied once on entry.
namespace tv::raster {

struct FrameInput {
    std::vector<ClippedPrimitive> primitives;
    TexturesDelta textures;
    float pixels_per_point = 1.0f;
};

// The font atlas is TextureId{kManaged, 0}; any other ImTextureID is a user
// texture whose value is the pointer's bits.
TextureId texture_id_of(const void* im_texture_id, const void* font_atlas_id);

class ImGuiFrameAdapter {
public:
    // Fills `out` from `data`; `atlas` is uploaded whole when it is new or rebuilt.
    void convert(const ImDrawData& data, ImFontAtlas& atlas, FrameInput& out);
    // Forces the next convert to upload the atlas again.
    void invalidate_atlas() { atlas_pixels_ = nullptr; }

private:
    const unsigned char* atlas_pixels_ = nullptr;
    int atlas_width_ = 0;
    int atlas_height_ = 0;
};

}  // namespace tv::raster
