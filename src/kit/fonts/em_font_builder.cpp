/*
 * Bakes an ImGui font atlas with FreeType and packs the glyphs into one 8-bit alpha texture. build
 * prepares the font configs on the calling thread, renders the destination fonts on up to four
 * threads, then packs and copies on the calling thread again. Rendered glyphs live in a
 * process-wide cache keyed by font data and em size, so a later build opens a face only for what
 * the cache lacks. The cache mutex guards lookups and insertions and is let go while a glyph
 * renders.
 */
#include "kit/fonts/em_font_builder.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_rect_pack.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tv::kit {

namespace {

// Light hinting only snaps heights; stems of 1 to 1.5 pixels would then straddle two
// columns and read grey. The auto-hinter's normal mode snaps stems across as well.
constexpr FT_Int32 load_flags = FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP;
// The limit given to the packer only; the texture's real height comes from the rows in use.
constexpr int max_texture_height = 1 << 15;

struct BakedGlyph {
    ImWchar codepoint = 0;
    int width = 0;
    int height = 0;
    int left = 0;  // pixels from the pen to the bitmap's left edge
    int top = 0;   // pixels from the baseline up to the bitmap's top edge
    float advance = 0.0f;
    std::vector<unsigned char> bits;  // width x height coverage, top row first
    // Index into the build's packing rectangles, -1 for a glyph without pixels. It is set on the
    // build's own copy, so the cached glyph keeps -1.
    int rect = -1;
};

struct CachedFace;

// The working state of one font config, at the same index as in ConfigData. `face` stays null
// while the cache has everything, and `cached` points into the cache, which a BuildHold keeps from
// being trimmed.
struct Source {
    FT_Face face = nullptr;
    CachedFace* cached = nullptr;
    // The em in 1/64 pixel, so fractional sizes stay distinct: 13.5 pixels is 864.
    long em64 = 0;
    long long area = 0;
    float baseline = 0.0f;  // from the line's top, in pixels; of the destination font
    std::vector<BakedGlyph> glyphs;
};

// Rendered glyphs outlive one atlas: every new size or context rebuilds the whole atlas, and
// rendering the catalogs' thousands of glyphs again took about a second each time.
struct FaceKey {
    const void* data = nullptr;
    int size = 0;
    int face_no = 0;
    long em64 = 0;
    std::uint64_t signature = 0;  // the bytes' ends, in case freed data's address is reused
    auto tie() const { return std::tie(data, size, face_no, em64, signature); }
    bool operator<(const FaceKey& o) const { return tie() < o.tie(); }
};

// In font units; build scales them by em / upem.
struct FaceMetrics {
    float upem = 0.0f;
    float ascender = 0.0f;
    float descender = 0.0f;
};

struct CachedFace {
    std::optional<FaceMetrics> metrics;
    // An empty entry also records a glyph that failed to load or render, so it is not tried again
    // while the entry lives.
    std::unordered_map<ImWchar, std::optional<BakedGlyph>> glyphs;  // empty: the face lacks it
};

class GlyphCache {
public:
    static GlyphCache& instance() {
        static GlyphCache* cache = new GlyphCache;  // never destroyed: atlases may build at exit
        return *cache;
    }
    std::mutex& mutex() { return mutex_; }
    // Under mutex(), before a build takes any face: a full cache starts over rather than
    // tracking use, and never while a build holds its faces.
    void trim() {
        // Tested only as a build starts, so the cache can grow past the limit during a build and
        // stay there until one starts with no other running.
        if (bytes_ > max_bytes && building_ == 0) {
            faces_.clear();
            bytes_ = 0;
        }
    }
    // Under mutex(); the reference stays valid until the next trim().
    CachedFace& face(const FaceKey& key) { return faces_[key]; }
    // Empty entries count too, at the flat 64; a 12 x 16 glyph adds 64 + 192 = 256. Call it under
    // mutex(), once for each entry inserted.
    void added(const std::optional<BakedGlyph>& g) { bytes_ += 64 + (g ? g->bits.size() : 0); }
    // Under mutex(): builds that render with the lock let go keep their faces.
    void begin_build() { ++building_; }
    void end_build() { --building_; }

private:
    static constexpr std::size_t max_bytes = std::size_t{64} << 20;
    std::mutex mutex_;
    std::map<FaceKey, CachedFace> faces_;
    std::size_t bytes_ = 0;
    int building_ = 0;
};

// Keeps the cached faces alive for the length of a build. It trims before counting itself, since
// trim does nothing while a build is counted. Both ends lock the mutex, so the owning thread must
// not hold it then.
struct BuildHold {
    GlyphCache& cache;
    explicit BuildHold(GlyphCache& c) : cache(c) {
        std::lock_guard lock(cache.mutex());
        cache.trim();
        cache.begin_build();
    }
    ~BuildHold() {
        std::lock_guard lock(cache.mutex());
        cache.end_build();
    }
};

// Hashes the size and up to 4096 bytes at each end, which keeps the cost small for large fonts.
std::uint64_t signature_of(const unsigned char* data, int size) {
    constexpr std::size_t span = 4096;
    const auto n = static_cast<std::size_t>(size);
    std::uint64_t h = 1469598103934665603ull ^ n;
    auto mix = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) h = (h ^ data[i]) * 1099511628211ull;
    };
    mix(0, std::min(n, span));
    // The second span starts no earlier than the first one ended, so no byte is mixed twice: 10000
    // bytes give 5904 to 10000, 5000 bytes give 4096 to 5000, and 4096 or fewer give an empty
    // span.
    mix(n > span ? std::max(span, n - span) : n, n);
    return h;
}

// Closes the faces and then the library on every return from build. The order matters, because
// FT_Done_FreeType also destroys the faces still open in it.
struct FaceGuard {
    FT_Library library = nullptr;
    std::vector<Source>* sources = nullptr;
    ~FaceGuard() {
        if (sources != nullptr)
            for (Source& s : *sources)
                if (s.face != nullptr) FT_Done_Face(s.face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// Renders one character at the face's current size into `out`. False means the face lacks it,
// FreeType failed, or the bitmap is neither grey nor mono; `out` may then be partly filled, and
// the caller drops it.
bool bake_glyph(FT_Face face, ImWchar c, BakedGlyph& out) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, load_flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    out.codepoint = c;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // FreeType gives the advance in 1/64 pixel: 448 becomes 7.0.
    out.advance = static_cast<float>(slot->advance.x) / 64.0f;
    out.bits.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        // Rows are `pitch` bytes apart, which can be more than the width, so they are copied one
        // by one into the tightly packed `bits`.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(out.bits.data() + static_cast<std::size_t>(y) * out.width, row, static_cast<std::size_t>(out.width));
        } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Mono rows hold eight pixels a byte, leftmost in the high bit: x = 10 reads byte 1
            // with mask 0x20.
            for (int x = 0; x < out.width; ++x)
                out.bits[static_cast<std::size_t>(y) * out.width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            return false;
        }
    }
    return true;
}

// Returns false if a config has no destination font in the atlas, a face cannot be opened or
// sized, or a glyph does not fit. These exits all come before the texture is allocated.
bool build(ImFontAtlas* atlas) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();

    // Sized once and never grown, so references to elements hold and threads can work on different
    // elements. Declared before the guard, which walks it on destruction.
    std::vector<Source> sources(static_cast<std::size_t>(atlas->ConfigData.Size));
    FaceGuard guard;
    guard.sources = &sources;
    if (FT_Init_FreeType(&guard.library) != 0) return false;

    // The codepoints each destination font already has, so an earlier source wins.
    std::vector<std::vector<bool>> taken(static_cast<std::size_t>(atlas->Fonts.Size));
    auto font_index = [&](const ImFont* f) {
        for (int i = 0; i < atlas->Fonts.Size; ++i)
            if (atlas->Fonts[i] == f) return i;
        return -1;
    };
    // -1 marks a font whose baseline is not set yet; its first config sets it.
    std::vector<float> dst_baseline(static_cast<std::size_t>(atlas->Fonts.Size), -1.0f);

    GlyphCache& cache = GlyphCache::instance();
    const BuildHold hold(cache);
    // Declared after `hold`, so on an early return it unlocks before the hold's destructor locks
    // the same mutex.
    std::unique_lock cache_lock(cache.mutex());
    // One library for all faces: they are opened one at a time, each used by one thread.
    std::mutex face_mutex;
    // Opens a config's face on first need and does nothing if it is already open. Opening changes
    // the shared library, hence the lock. FreeType reads the font bytes in place, so they must
    // outlive the face.
    auto open_face = [&](int i) {
        Source& src = sources[static_cast<std::size_t>(i)];
        if (src.face != nullptr) return true;
        const ImFontConfig& cfg = atlas->ConfigData[i];
        std::lock_guard lock(face_mutex);
        if (FT_New_Memory_Face(guard.library, static_cast<const FT_Byte*>(cfg.FontData), cfg.FontDataSize, cfg.FontNo,
                               &src.face) != 0) {
            src.face = nullptr;
            return false;
        }
        FT_Select_Charmap(src.face, FT_ENCODING_UNICODE);
        // At 72 dpi a point is a pixel, so this makes the em exactly em64 / 64 pixels; width 0
        // means the same as the height.
        return FT_Set_Char_Size(src.face, 0, static_cast<FT_F26Dot6>(src.em64), 72, 72) == 0;
    };
    std::vector<std::vector<int>> by_font(static_cast<std::size_t>(atlas->Fonts.Size));
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig& cfg = atlas->ConfigData[i];
        Source& src = sources[static_cast<std::size_t>(i)];
        const int dst = font_index(cfg.DstFont);
        if (dst < 0) return false;
        by_font[static_cast<std::size_t>(dst)].push_back(i);
        const float em = std::max(1.0f, cfg.SizePixels);
        const auto* bytes = static_cast<const unsigned char*>(cfg.FontData);
        const FaceKey key{cfg.FontData, cfg.FontDataSize, cfg.FontNo, std::lround(em * 64.0f),
                          signature_of(bytes, cfg.FontDataSize)};
        src.em64 = key.em64;
        src.cached = &cache.face(key);
        // The face is opened only when something is not cached yet.
        if (!src.cached->metrics) {
            if (!open_face(i)) return false;
            src.cached->metrics = FaceMetrics{static_cast<float>(src.face->units_per_EM),
                                              static_cast<float>(src.face->ascender), static_cast<float>(src.face->descender)};
        }
        if (dst_baseline[static_cast<std::size_t>(dst)] < 0.0f) {
            // Scaled font-wide metrics, not the hinter's rounded ones: the centring is of the design.
            const FaceMetrics& m = *src.cached->metrics;
            const float ascender = m.ascender * em / m.upem;
            const float descender = m.descender * em / m.upem;
            // Centres the ascender-to-descender band on the em and rounds to a whole pixel. With
            // em 20, ascender 20 and descender -6 the baseline is (20 - 6 + 20) / 2 = 17, so the
            // band runs from -3 to 23, 3 pixels over on both sides.
            dst_baseline[static_cast<std::size_t>(dst)] = std::round((ascender + descender + em) / 2.0f);
        }
        src.baseline = dst_baseline[static_cast<std::size_t>(dst)];
    }

    // The glyphs of one destination font, its sources in order; fonts are independent of
    // each other, so several are rendered at once where the process may use more processors.
    auto gather = [&](int dst) {
        auto& have = taken[static_cast<std::size_t>(dst)];
        have.assign(0x10000, false);
        for (const int i : by_font[static_cast<std::size_t>(dst)]) {
            const ImFontConfig& cfg = atlas->ConfigData[i];
            Source& src = sources[static_cast<std::size_t>(i)];
            const ImWchar* ranges = cfg.GlyphRanges != nullptr ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
            for (const ImWchar* r = ranges; r[0] != 0 && r[1] != 0; r += 2) {
                // The counter is wider than a 16-bit ImWchar, so a range ending at 0xFFFF still
                // ends; the second test keeps `c` inside `have`.
                for (unsigned c = r[0]; c <= r[1] && c < 0x10000; ++c) {
                    if (have[c]) continue;
                    const auto codepoint = static_cast<ImWchar>(c);
                    std::unique_lock lock(cache.mutex());
                    auto found = src.cached->glyphs.find(codepoint);
                    if (found == src.cached->glyphs.end()) {
                        // Rendering runs without the lock so other threads can go on using the
                        // cache.
                        lock.unlock();
                        if (!open_face(i)) return false;
                        std::optional<BakedGlyph> baked(std::in_place);
                        if (!bake_glyph(src.face, codepoint, *baked)) baked.reset();
                        lock.lock();
                        bool inserted = false;
                        // Another thread may have added the same glyph meanwhile; then its entry
                        // is kept, this one is dropped, and the bytes are not counted twice.
                        std::tie(found, inserted) = src.cached->glyphs.try_emplace(codepoint, std::move(baked));
                        if (inserted) cache.added(found->second);
                    }
                    // The codepoint stays unmarked in `have`, so a later source merged into the
                    // same font can still supply it.
                    if (!found->second) continue;
                    const BakedGlyph& g = *found->second;
                    have[c] = true;
                    src.area += static_cast<long long>(g.width + atlas->TexGlyphPadding) * (g.height + atlas->TexGlyphPadding);
                    // Copied while the lock is still held, as `found` could be invalidated by
                    // another thread's insertion.
                    src.glyphs.push_back(g);
                }
            }
        }
        return true;
    };
    // The gathering threads, this one included, lock this mutex themselves and would block for
    // good if it stayed held.
    cache_lock.unlock();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    // Each thread takes the next unclaimed font until none is left. After a failure the remaining
    // indices are still counted off, but not rendered.
    auto work = [&] {
        for (int dst = next.fetch_add(1); dst < atlas->Fonts.Size; dst = next.fetch_add(1))
            if (!failed.load(std::memory_order_relaxed) && !gather(dst)) failed.store(true);
    };
    int lanes = 1;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) lanes = CPU_COUNT(&allowed);
    // The count includes this thread: eight allowed processors and three fonts give three lanes,
    // so two helpers.
    lanes = std::min({lanes, 4, atlas->Fonts.Size});
    std::vector<std::thread> helpers;
    for (int n = 1; n < lanes; ++n) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the fonts left are rendered on this thread
        }
    }
    work();
    // The helpers use this function's locals by reference, and their results are read below, so
    // they must finish before any return.
    for (std::thread& t : helpers) t.join();
    if (failed.load()) return false;
    long long area = 0;
    for (const Source& s : sources) area += s.area;

    // Pack: the custom rectangles (white pixel, cursors, lines) first, then every glyph.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(area)));
    // Unless the atlas asks for a width, picks one from the side of a square of the glyphs' padded
    // area, moving up at 70 percent to leave room for packing waste. A side of 1000 is over 716
    // but under 1433 and gives 1024.
    atlas->TexWidth = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth
                      : side >= 4096 * 7 / 10   ? 4096
                      : side >= 2048 * 7 / 10   ? 2048
                      : side >= 1024 * 7 / 10   ? 1024
                                                : 512;
    // One node per column lets stb_rect_pack place rectangles at full pixel precision. The context
    // points into this vector, so it must outlive the packing.
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(atlas->TexWidth));
    stbrp_context pack{};
    stbrp_init_target(&pack, atlas->TexWidth, max_texture_height, nodes.data(), static_cast<int>(nodes.size()));
    // Uses the same context as the glyphs, so the two sets cannot overlap.
    ImFontAtlasBuildPackCustomRects(atlas, &pack);
    std::vector<stbrp_rect> rects;
    for (Source& s : sources)
        for (BakedGlyph& g : s.glyphs) {
            // A space, for instance, takes no texture room but is still added below for its
            // advance.
            if (g.width == 0 || g.height == 0) continue;
            g.rect = static_cast<int>(rects.size());
            stbrp_rect r{};
            r.id = g.rect;
            r.w = static_cast<stbrp_coord>(g.width + atlas->TexGlyphPadding);
            r.h = static_cast<stbrp_coord>(g.height + atlas->TexGlyphPadding);
            rects.push_back(r);
        }
    // The packer returns the rectangles in their original order, so each glyph's `rect` index
    // still fits.
    if (!rects.empty()) stbrp_pack_rects(&pack, rects.data(), static_cast<int>(rects.size()));
    int height = 1;
    for (const stbrp_rect& r : rects) {
        if (!r.was_packed) return false;
        height = std::max(height, r.y + r.h);
    }
    for (const ImFontAtlasCustomRect& r : atlas->CustomRects) height = std::max(height, r.Y + r.Height);
    // 700 used rows give 1024, or 701 with the flag set.
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? height + 1 : ImUpperPowerOfTwo(height);
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(atlas->TexHeight));
    const std::size_t tex_size = static_cast<std::size_t>(atlas->TexWidth) * atlas->TexHeight;
    // ImGui's own allocator, because the atlas later frees this buffer itself.
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(tex_size));
    // The padding between glyphs is never written, so it has to start out empty.
    std::memset(atlas->TexPixelsAlpha8, 0, tex_size);

    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        ImFontConfig& cfg = atlas->ConfigData[i];
        Source& src = sources[static_cast<std::size_t>(i)];
        ImFont* dst = cfg.DstFont;
        const float em = std::max(1.0f, cfg.SizePixels);
        // Ascent minus descent is exactly one em: baseline 17 and em 20 pass 17 and -3. ImGui
        // takes these only from a config that is not merged, so merged sources leave the line
        // metrics alone.
        ImFontAtlasBuildSetupFont(atlas, dst, &cfg, src.baseline, src.baseline - em);
        for (const BakedGlyph& g : src.glyphs) {
            float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
            if (g.rect >= 0) {
                const stbrp_rect& r = rects[static_cast<std::size_t>(g.rect)];
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(atlas->TexPixelsAlpha8 + static_cast<std::size_t>(r.y + y) * atlas->TexWidth + r.x,
                                g.bits.data() + static_cast<std::size_t>(y) * g.width, static_cast<std::size_t>(g.width));
                u0 = static_cast<float>(r.x) * atlas->TexUvScale.x;
                v0 = static_cast<float>(r.y) * atlas->TexUvScale.y;
                u1 = static_cast<float>(r.x + g.width) * atlas->TexUvScale.x;
                v1 = static_cast<float>(r.y + g.height) * atlas->TexUvScale.y;
            }
            const float x0 = static_cast<float>(g.left) + cfg.GlyphOffset.x;
            // Screen y grows downwards while `top` counts up from the baseline: baseline 17 and
            // top 12 put the glyph's upper edge at 5.
            const float y0 = src.baseline - static_cast<float>(g.top) + cfg.GlyphOffset.y;
            dst->AddGlyph(&cfg, g.codepoint, x0, y0, x0 + static_cast<float>(g.width), y0 + static_cast<float>(g.height), u0,
                          v0, u1, v1, g.advance);
        }
    }
    // Draws the custom rectangles' pixels and builds the fonts' lookup tables, so the texture and
    // all glyphs must be in place first.
    ImFontAtlasBuildFinish(atlas);
    return true;
}

// Has static lifetime, so the pointer handed out below stays valid for as long as an atlas may use
// it.
const ImFontBuilderIO builder{&build};

}  // namespace

const ImFontBuilderIO* em_font_builder() { return &builder; }

}  // namespace tv::kit
