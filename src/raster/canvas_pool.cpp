/*
 * Hands out large mappings from a list that take() shrinks and give() grows. Both update kept_ and
 * kept_bytes_ together under mutex_, but map or unmap after releasing it. A taken mapping belongs
 * to the caller until given back.
 */
#include "raster/canvas_pool.hpp"

#include <cstring>

#include "raster/huge_pages.hpp"

namespace tv::raster {

CanvasPool::~CanvasPool() {
    for (const Kept& k : kept_) unmap_huge(k.data, k.mapped);
}

void* CanvasPool::take(std::size_t bytes, std::size_t& mapped, bool zeroed, bool* zero) {
    {
        std::lock_guard lock(mutex_);
        std::size_t best = kept_.size();
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (kept_[i].mapped >= bytes && (best == kept_.size() || kept_[i].mapped < kept_[best].mapped)) best = i;
        }
        if (best != kept_.size()) {
            const Kept k = kept_[best];
            // List order carries no meaning, so the last entry fills the gap.
            kept_[best] = kept_.back();
            kept_.pop_back();
            kept_bytes_ -= k.mapped;
            mapped = k.mapped;
            // Clears just the requested bytes; the rest of a larger mapping keeps its old
            // contents.
            if (zeroed) std::memset(k.data, 0, bytes);
            if (zero != nullptr) *zero = zeroed;
            return k.data;
        }
    }
    mapped = huge_mapping_size(bytes);
    if (zero != nullptr) *zero = true;
    return map_huge_zeroed(bytes);
}

void CanvasPool::give(void* data, std::size_t mapped) {
    {
        std::lock_guard lock(mutex_);
        if (kept_bytes_ + mapped <= kKeepBytes) {
            kept_.push_back(Kept{data, mapped});
            kept_bytes_ += mapped;
            return;
        }
    }
    unmap_huge(data, mapped);
}

}  // namespace tv::raster
