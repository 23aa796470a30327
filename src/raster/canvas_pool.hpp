#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace tv::raster {

// Huge-page mappings of dropped layer canvases, kept for the next large canvases: a
// resize drops every layer and draws them all again, and a kept mapping only needs
// clearing, with no page faults and no unmapping. Holds at most kKeepBytes; the
// renderer and every canvas taken from it share it, so it outlives the last of them.
class CanvasPool {
public:
    static constexpr std::size_t kKeepBytes = std::size_t{32} << 20;

    CanvasPool() = default;
    CanvasPool(const CanvasPool&) = delete;
    CanvasPool& operator=(const CanvasPool&) = delete;
    ~CanvasPool();

    // `bytes` bytes (zeroed when `zeroed`) at the start of a mapping:
    // a kept one large enough (the smallest), else a fresh one. Null when mapping fails;
    // `mapped` gets its size, and `zero` (when given) whether the bytes are zero.
    void* take(std::size_t bytes, std::size_t& mapped, bool zeroed = true, bool* zero = nullptr);
    // Keeps the mapping, or unmaps it when the pool is full. Safe from any thread.
    void give(void* data, std::size_t mapped);

private:
    struct Kept {
        void* data;
        std::size_t mapped;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
    std::size_t kept_bytes_ = 0;
};

}  // namespace tv::raster
