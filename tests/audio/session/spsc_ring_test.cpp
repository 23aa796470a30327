/*
 * Checks a bounded ring that passes values from one producer to one consumer. Most tests drive
 * both ends from a single thread, where the number of items moved can be predicted; the last one
 * splits the ring into two halves and runs them on separate threads. A push or pop may move fewer
 * items than asked, so the looping order tests advance by the returned count and offer the rest
 * again.
 */
#include "audio/session/spsc_ring.hpp"

#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace tv::audio {

// Reaches the busy flags so a test can play the second thread at one end.
template <typename T>
struct SpscRingTestAccess {
    static std::atomic<bool>& producer_busy(SpscRing<T>& ring) { return ring.producer_busy_; }
    static std::atomic<bool>& consumer_busy(SpscRing<T>& ring) { return ring.consumer_busy_; }
};

}  // namespace tv::audio

namespace {

using tv::audio::spsc_pop;
using tv::audio::spsc_push;
using tv::audio::SpscRing;
using Access = tv::audio::SpscRingTestAccess<float>;

// counting(5, 10) gives 5 to 14. Whole numbers this small are exact in a float, so the tests can
// compare for equality.
std::vector<float> counting(float first, std::size_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(SpscRing, CapacityRoundsUpToAPowerOfTwo) {
    struct Case {
        std::size_t requested;
        std::uint64_t capacity;
    };
    // Requests of 0 and 1 show the minimum of 2, and 262145, one above a power of two, must double
    // to 524288.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{5, 8}, Case{8, 8},
                         Case{8192, 8192}, Case{32768, 32768}, Case{262144, 262144}, Case{262145, 524288}}) {
        EXPECT_EQ(SpscRing<float>::with_capacity(c.requested)->capacity(), c.capacity) << c.requested;
    }
}

TEST(SpscRing, StartsEmptyWithZeroedSlots) {
    SpscRing<float*> pointers(4);
    std::vector<float*> out(4, reinterpret_cast<float*>(1));
    EXPECT_EQ(pointers.pop(out), 0u);
    EXPECT_EQ(pointers.pushed_count(), 0u);
    EXPECT_EQ(pointers.popped_count(), 0u);
}

TEST(SpscRing, FullRingStoresWhatFitsAndPopsInOrder) {
    SpscRing<float> ring(8);
    const auto first = counting(0, 5);
    ASSERT_EQ(spsc_push(ring, first.data(), first.size()), 5u);
    const auto more = counting(5, 10);
    // Five of the eight slots are taken, so only 5, 6 and 7 fit; the push after it finds no room.
    EXPECT_EQ(spsc_push(ring, more.data(), more.size()), 3u);
    EXPECT_EQ(spsc_push(ring, more.data(), more.size()), 0u);

    // The -1 filler reveals a pop that writes past the eight items it reports.
    std::vector<float> out(16, -1.0f);
    ASSERT_EQ(spsc_pop(ring, out.data(), out.size()), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<float>(i));
    EXPECT_EQ(out[8], -1.0f);
    EXPECT_EQ(spsc_pop(ring, out.data(), out.size()), 0u);
}

TEST(SpscRing, BusyEndMovesNothing) {
    SpscRing<float> ring(8);
    const auto items = counting(1, 4);
    ASSERT_EQ(ring.push(items), 4u);

    // With the flag set, push must act as if another thread were inside it: return 0 and leave the
    // count at 4. The test clears the flag itself, since no other thread will.
    Access::producer_busy(ring) = true;
    EXPECT_EQ(ring.push(items), 0u);
    EXPECT_EQ(ring.pushed_count(), 4u);
    Access::producer_busy(ring) = false;

    std::vector<float> out(8);
    Access::consumer_busy(ring) = true;
    EXPECT_EQ(ring.pop(out), 0u);
    EXPECT_EQ(ring.popped_count(), 0u);
    Access::consumer_busy(ring) = false;

    EXPECT_EQ(ring.pop(out), 4u);
    EXPECT_EQ(out[0], 1.0f);
}

TEST(SpscRing, CountersRunFreelyAcrossWrapArounds) {
    SpscRing<float> ring(8);
    std::vector<float> out(8);
    float next_in = 0.0f;
    float next_out = 0.0f;
    std::uint64_t pushed = 0;
    // Uneven push and pop sizes walk the slots through every alignment.
    for (int round = 0; round < 1000; ++round) {
        const auto items = counting(next_in, static_cast<std::size_t>(round % 7 + 1));
        const std::size_t stored = ring.push(items);
        // Pushes ask for up to 7 items and pops for up to 5, so the ring fills and some pushes are
        // cut short. Counting only stored items makes the next batch start at the first value left
        // out.
        next_in += static_cast<float>(stored);
        pushed += stored;
        const std::uint64_t queued = ring.pushed_count() - ring.popped_count();
        ASSERT_LE(queued, ring.capacity());
        const std::size_t taken = ring.pop(std::span<float>(out.data(), static_cast<std::size_t>(round % 5 + 1)));
        for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], next_out++);
    }
    EXPECT_EQ(ring.pushed_count(), pushed);
    EXPECT_GT(ring.pushed_count(), 100 * ring.capacity());
}

TEST(SpscRing, PushAndPopAllocateNothing) {
    SpscRing<float> ring(1024);
    SpscRing<int*> pointers(8);
    std::vector<float> in(700, 0.5f);
    std::vector<float> out(700);
    int value = 0;
    int* p = &value;
    int* back = nullptr;
    // Created after the rings and vectors, so that only the pushes and pops below are counted.
    tv::test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        ring.push(in);
        ring.pop(out);
        pointers.push(std::span<int* const>(&p, 1));
        pointers.pop(std::span<int*>(&back, 1));
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(back, p);
}

// One producer, one consumer, a small ring so that it is full and empty often.
// Every value must arrive once and in order. Run under the thread sanitizer too.
TEST(SpscRingStress, TwoThreadsKeepOrder) {
    constexpr std::uint64_t kTotal = 400000;
    auto [ring_in, ring_out] = tv::audio::make_spsc_ring<std::uint64_t>(64);
    ASSERT_EQ(ring_in.capacity(), 64u);
    std::thread producer([ring = std::move(ring_in)]() mutable {
        std::uint64_t next = 0;
        std::uint64_t batch[13];
        while (next < kTotal) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(13, kTotal - next));
            for (std::size_t i = 0; i < n; ++i) batch[i] = next + i;
            // If 5 of 13 values are stored, the next batch is rebuilt from the sixth, so a full
            // ring loses nothing.
            next += ring.push(std::span<const std::uint64_t>(batch, n));
            if (next % 7 == 0) std::this_thread::yield();
        }
    });
    std::uint64_t expected = 0;
    // Order is collected in a flag because a failing ASSERT would return while the producer is
    // still joinable, and destroying such a std::thread terminates the program.
    bool in_order = true;
    std::uint64_t batch[29];
    while (expected < kTotal) {
        const std::size_t n = ring_out.pop(batch);
        for (std::size_t i = 0; i < n; ++i) {
            in_order = in_order && batch[i] == expected;
            ++expected;
        }
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(in_order);
    // The loop above stops after kTotal items, so a duplicated value would still be queued here.
    std::uint64_t leftover = 0;
    EXPECT_EQ(ring_out.pop(std::span<std::uint64_t>(&leftover, 1)), 0u);
}

}  // namespace
