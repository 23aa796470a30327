/*
 * Owns a heap block whose elements are built in index order by a caller's function and destroyed
 * together with the block. Ownership is move-only: a move hands over pointer and length and leaves
 * the source empty. Both members change together, because release() needs the exact length to
 * destroy and deallocate.
 */
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace tv::fx {

// An owned array whose length is fixed at construction: one heap block of exactly
// length x sizeof(T) bytes (none when empty), so storage plans can count it.
template <typename T>
class FixedArray {
public:
    FixedArray() = default;

    // `make(i)` builds element i in place.
    template <typename Make>
    FixedArray(std::size_t length, Make&& make) {
        if (length == 0) return;
        data_ = std::allocator<T>().allocate(length);
        std::size_t built = 0;
        try {
            // If make returns T by value, the element is constructed directly in its slot, so T
            // need not be movable. built counts finished elements only.
            for (; built < length; ++built) ::new (static_cast<void*>(data_ + built)) T(make(built));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the finished elements and
            // the block must be freed here.
            std::destroy_n(data_, built);
            std::allocator<T>().deallocate(data_, length);
            data_ = nullptr;
            throw;
        }
        size_ = length;
    }

    FixedArray(const FixedArray&) = delete;
    FixedArray& operator=(const FixedArray&) = delete;
    FixedArray(FixedArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    FixedArray& operator=(FixedArray&& o) noexcept {
        // Without this check, self-move would release the very elements it is about to take.
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    ~FixedArray() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) {
        // Bounds are checked only in builds that keep assert.
        assert(i < size_);
        return data_[i];
    }
    const T& operator[](std::size_t i) const {
        assert(i < size_);
        return data_[i];
    }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    std::span<T> span() { return {data_, size_}; }
    std::span<const T> span() const { return {data_, size_}; }

private:
    void release() {
        if (data_ == nullptr) return;
        std::destroy_n(data_, size_);
        std::allocator<T>().deallocate(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tv::fx
