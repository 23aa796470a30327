#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "raster/default_init_allocator.hpp"
#include "raster/keyed_hash.hpp"

namespace tv::raster {

// The toolkit's texture identifier.
struct TextureId {
    static constexpr std::uint8_t kManaged = 0;
    static constexpr std::uint8_t kUser = 1;

    std::uint8_t kind = kManaged;
    std::uint64_t value = 0;

    friend bool operator==(const TextureId&, const TextureId&) = default;
};

struct TextureIdHash {
    KeyedHasher hasher;
    std::size_t operator()(const TextureId& id) const {
        return hasher.hash_word(id.value ^ (std::uint64_t{id.kind} << 63)) ^ id.kind;
    }
};

// Options byte 0: filter (0 nearest, else linear). Byte 2: wrap mode. Bytes 1 and 3 are kept only.
enum class TextureWrap : std::uint8_t { ClampToEdge = 0, Repeat = 1, MirroredRepeat = 2 };
using TextureOptions = std::array<std::uint8_t, 4>;

// One upload as the toolkit sends it: a whole image, or a patch when `pos` is set.
struct ImageDelta {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint32_t> pixels;  // premultiplied RGBA, row-major
    TextureOptions options{};
    std::optional<std::array<std::size_t, 2>> pos;
};

// A slot's texels: an upload writes them whole, so they are not zeroed first.
using TexelBuffer = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

struct TextureSlot {
    TexelBuffer pixels;
    std::size_t width = 0;
    std::size_t height = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    TextureOptions options{};
    std::uint32_t first_texel = 0;
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;
};

template <typename T>
using TextureMap = std::unordered_map<TextureId, T, TextureIdHash>;

// The renderer's textures. Every applied upload, whole or patch, stamps its id
// with a new generation so that layers drawn from older pixels are recognised.
struct TextureStore {
    explicit TextureStore(bool swap_red_blue);

    // Applies the uploads in order. An upload that cannot be applied (an empty
    // image, a patch outside its slot or for an unknown id) changes nothing and
    // uses no generation. Returns how many were applied.
    std::size_t update_textures(std::span<const std::pair<TextureId, ImageDelta>> uploads);
    void free_texture(const TextureId& id);

    const TextureSlot* find(const TextureId& id) const;
    // 0 when the id has no slot.
    std::uint64_t generation_of(const TextureId& id) const;

    bool swap_red_blue;
    TextureMap<TextureSlot> textures;
    TextureMap<std::uint64_t> texture_generations;
    std::uint64_t generation_counter = 0;

private:
    bool apply(const TextureId& id, const ImageDelta& delta);
    void stamp(const TextureId& id);
};

// The texel at (u, v) by the slot's wrap mode and filter, channels as stored.
std::uint32_t sample_texture(const TextureSlot& slot, float u, float v);
// The same, compiled for processors with SSE4.1, for the SSE4.1 and AVX2 pixel loops.
std::uint32_t sample_texture_sse41(const TextureSlot& slot, float u, float v);

// The texels of a run: out[i] is sample_texture at (u, v) after i steps of (du, dv), each
// step one addition as a pixel loop makes it; (u, v) is left after the last. SSE4.1 builds,
// a linear clamped slot sampled four pixels at a time.
void sample_texture_run(const TextureSlot& slot, float& u, float& v, float du, float dv, std::span<std::uint32_t> out);
void sample_texture_run_sse41(const TextureSlot& slot, float& u, float& v, float du, float dv,
                              std::span<std::uint32_t> out);

}  // namespace tv::raster
