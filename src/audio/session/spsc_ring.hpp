#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace tv::audio {

// Bounded single-producer single-consumer queue of trivially copyable items.
// One thread pushes, one thread pops; neither ever waits, locks or allocates.
// `head` counts every item ever pushed (written by the producer only), `tail`
// every item ever popped (written by the consumer only); both run freely and
// head - tail is the number queued. An accidental second thread at the same end
// finds that end's busy flag set and moves nothing instead of corrupting state.
template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>, "ring items are copied bytewise");

public:
    // Capacity is the next power of two at or above max(requested, 2).
    explicit SpscRing(std::size_t requested)
        : capacity_(std::bit_ceil(std::max<std::size_t>(requested, 2))),
          mask_(capacity_ - 1),
          buffer_(std::make_unique<T[]>(capacity_)) {}

    // The shared block both ends hold a counted reference to.
    static std::shared_ptr<SpscRing> with_capacity(std::size_t requested) {
        return std::make_shared<SpscRing>(requested);
    }

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::uint64_t capacity() const { return capacity_; }

    // Producer side: stores as many of `items` as fit, returns how many.
    std::size_t push(std::span<const T> items) {
        if (producer_busy_.exchange(true, std::memory_order_acquire)) return 0;
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        const std::uint64_t free_slots = capacity_ - (head - tail);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(items.size(), free_slots));
        for (std::size_t i = 0; i < n; ++i) buffer_[(head + i) & mask_] = items[i];
        head_.store(head + n, std::memory_order_release);
        producer_busy_.store(false, std::memory_order_release);
        return n;
    }

    // Consumer side: moves up to destination.size() items out, returns how many.
    std::size_t pop(std::span<T> destination) {
        if (consumer_busy_.exchange(true, std::memory_order_acquire)) return 0;
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(destination.size(), head - tail));
        for (std::size_t i = 0; i < n; ++i) destination[i] = buffer_[(tail + i) & mask_];
        tail_.store(tail + n, std::memory_order_release);
        consumer_busy_.store(false, std::memory_order_release);
        return n;
    }

    // Items waiting; exact for the consumer (the producer only adds meanwhile).
    std::uint64_t readable() const {
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);  // first: the head read after it is never behind
        return head_.load(std::memory_order_acquire) - tail;
    }

    // Counter snapshots, for either side or a test; exact only when both ends are idle.
    std::uint64_t pushed_count() const { return head_.load(std::memory_order_acquire); }
    std::uint64_t popped_count() const { return tail_.load(std::memory_order_acquire); }

private:
    template <typename>
    friend struct SpscRingTestAccess;

    // Keeps the producer's and the consumer's counters off each other's cache line.
    static constexpr std::size_t kLine = 64;

    const std::uint64_t capacity_;
    const std::uint64_t mask_;
    const std::unique_ptr<T[]> buffer_;  // value-initialised: 0.0 samples, null pointers
    alignas(kLine) std::atomic<std::uint64_t> head_{0};
    std::atomic<bool> producer_busy_{false};
    alignas(kLine) std::atomic<std::uint64_t> tail_{0};
    std::atomic<bool> consumer_busy_{false};
};

// The pushing thread's handle on a shared ring.
template <typename T>
class SpscProducer {
public:
    explicit SpscProducer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
    std::size_t push(std::span<const T> items) { return ring_->push(items); }
    std::uint64_t capacity() const { return ring_->capacity(); }

private:
    std::shared_ptr<SpscRing<T>> ring_;
};

// The popping thread's handle on a shared ring.
template <typename T>
class SpscConsumer {
public:
    explicit SpscConsumer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
    std::size_t pop(std::span<T> destination) { return ring_->pop(destination); }
    std::uint64_t readable() const { return ring_->readable(); }
    std::uint64_t capacity() const { return ring_->capacity(); }

private:
    std::shared_ptr<SpscRing<T>> ring_;
};

template <typename T>
struct SpscEnds {
    SpscProducer<T> producer;
    SpscConsumer<T> consumer;
};

// A ring of `requested` slots (rounded as SpscRing does) split into its two ends,
// each to be moved into the thread that uses it.
template <typename T>
SpscEnds<T> make_spsc_ring(std::size_t requested) {
    auto ring = SpscRing<T>::with_capacity(requested);
    return SpscEnds<T>{SpscProducer<T>(ring), SpscConsumer<T>(ring)};
}

// Producer side: copies up to `count` items, returns how many were stored.
template <typename T>
std::size_t spsc_push(SpscRing<T>& ring, const T* items, std::size_t count) {
    return ring.push(std::span<const T>(items, count));
}

// Consumer side: copies up to `count` items into `destination`, returns how many.
template <typename T>
std::size_t spsc_pop(SpscRing<T>& ring, T* destination, std::size_t count) {
    return ring.pop(std::span<T>(destination, count));
}

}  // namespace tv::audio
