#include "audio/session/handover_slot.hpp"

#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tv::audio::HandoverSlot;

// A record that notes where and how often it is destroyed.
struct Record {
    explicit Record(int v) : value(v) {}
    ~Record();
    int value;
    int seen_by_consumer = 0;
};

struct Ledger {
    std::mutex mutex;
    std::map<int, int> frees;                  // value -> times destroyed
    std::map<int, std::thread::id> freed_on;  // value -> destroying thread
    int freed_after_use = 0;                   // records the consumer marked before they came back

    void reset() {
        std::lock_guard lock(mutex);
        frees.clear();
        freed_on.clear();
        freed_after_use = 0;
    }
    int times_freed(int value) {
        std::lock_guard lock(mutex);
        auto it = frees.find(value);
        return it == frees.end() ? 0 : it->second;
    }
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

Record::~Record() {
    std::lock_guard lock(ledger().mutex);
    ++ledger().frees[value];
    ledger().freed_on[value] = std::this_thread::get_id();
    ledger().freed_after_use += seen_by_consumer;
}

class HandoverSlotTest : public ::testing::Test {
protected:
    void SetUp() override { ledger().reset(); }
};

TEST_F(HandoverSlotTest, ReturnRingHasAtLeastFourSlots) {
    struct Case {
        std::size_t requested;
        std::uint64_t capacity;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{8, 8}}) {
        auto ends = HandoverSlot<Record>::create(c.requested);
        EXPECT_EQ(ends.publisher.return_capacity(), c.capacity) << c.requested;
    }
}

TEST_F(HandoverSlotTest, NewestValueWinsAndPublisherFreesTheRest) {
    auto [publisher, consumer] = HandoverSlot<Record>::create(8);
    for (int v = 1; v <= 3; ++v) publisher.replace(std::make_unique<Record>(v));
    EXPECT_EQ(ledger().times_freed(1), 1);
    EXPECT_EQ(ledger().times_freed(2), 1);
    EXPECT_EQ(ledger().times_freed(3), 0);

    std::vector<int> applied;
    consumer.take_each([&](Record& r) { applied.push_back(r.value); });
    EXPECT_EQ(applied, std::vector<int>{3});
    EXPECT_EQ(consumer.take_newest(), nullptr);
    EXPECT_EQ(ledger().times_freed(3), 0) << "the consumer never frees";

    // The used record comes home on the next publish.
    publisher.replace(std::make_unique<Record>(4));
    EXPECT_EQ(ledger().times_freed(3), 1);
}

TEST_F(HandoverSlotTest, FullReturnRingHoldsTheRecordAsPendingAndStopsTaking) {
    auto [publisher, consumer] = HandoverSlot<Record>::create(4);
    publisher.replace(std::make_unique<Record>(5));
    // Four used records the publisher has not drained yet fill the return ring.
    for (int v = 1; v <= 4; ++v) consumer.give_back(new Record(v));
    EXPECT_FALSE(consumer.has_pending());

    Record* taken = consumer.take_newest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 5);
    consumer.give_back(taken);
    EXPECT_TRUE(consumer.has_pending());

    // A later block: still no room, so nothing further is taken.
    EXPECT_FALSE(consumer.retry_give_back());
    EXPECT_EQ(consumer.take_newest(), nullptr);

    publisher.replace(std::make_unique<Record>(6));  // drains 1..4: room again
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(ledger().times_freed(v), 1);
    Record* next = consumer.take_newest();  // returns 5 first, then takes 6
    EXPECT_FALSE(consumer.has_pending());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->value, 6);
    consumer.give_back(next);
    EXPECT_EQ(ledger().times_freed(5), 0) << "the consumer never frees";
    publisher.replace(std::make_unique<Record>(7));
    EXPECT_EQ(ledger().times_freed(5), 1);
    EXPECT_EQ(ledger().times_freed(6), 1);
}

TEST_F(HandoverSlotTest, DroppingFreesEverythingExactlyOnce) {
    {
        auto ends = HandoverSlot<Record>::create(4);
        ends.consumer.give_back(new Record(1));
        ends.consumer.give_back(new Record(2));
        ends.publisher.replace(std::make_unique<Record>(3));  // frees 1, 2
        Record* taken = ends.consumer.take_newest();
        ends.consumer.give_back(taken);                        // 3 in the ring
        ends.publisher.replace(std::make_unique<Record>(4));  // frees 3; 4 in the slot
        for (int v = 5; v <= 8; ++v) ends.consumer.give_back(new Record(v));  // ring full
        ends.consumer.give_back(new Record(9));                               // pending
        ASSERT_TRUE(ends.consumer.has_pending());
    }
    for (int v = 1; v <= 9; ++v) EXPECT_EQ(ledger().times_freed(v), 1) << v;
}

TEST_F(HandoverSlotTest, ConsumerDroppedFirstReturnsItsPendingRecord) {
    auto ends = HandoverSlot<Record>::create(4);
    auto publisher = std::move(ends.publisher);
    {
        auto consumer = std::move(ends.consumer);
        for (int v = 1; v <= 4; ++v) consumer.give_back(new Record(v));
        consumer.give_back(new Record(5));  // no room: pending
        ASSERT_TRUE(consumer.has_pending());
    }
    // Still no room when the consumer went, so it freed the pending record itself.
    EXPECT_EQ(ledger().times_freed(5), 1);
    EXPECT_EQ(ledger().times_freed(1), 0);
    publisher.replace(std::make_unique<Record>(6));
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(ledger().times_freed(v), 1);
}

TEST_F(HandoverSlotTest, ConsumerSideAllocatesAndFreesNothing) {
    auto [publisher, consumer] = HandoverSlot<Record>::create(4);
    publisher.replace(std::make_unique<Record>(1));
    int taken = 0;
    {
        tv::test::AllocationCounter counter;
        consumer.take_each([&](Record&) { ++taken; });
        consumer.take_each([&](Record&) { ++taken; });
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(ledger().times_freed(1), 0);
}

// The window thread publishes a stream of records while the audio thread takes
// and returns them. Values must arrive in increasing order, every record must
// be freed exactly once and only on the publishing thread. Run under the thread
// sanitizer too.
TEST_F(HandoverSlotTest, StressTwoThreads) {
    constexpr int kRecords = 20000;
    std::thread::id publisher_thread;
    std::atomic<bool> done{false};
    int seen = 0;
    bool increasing = true;
    {
        auto [publisher, consumer] = HandoverSlot<Record>::create(8);
        std::thread audio([&consumer, &done, &seen, &increasing] {
            int last = 0;
            for (;;) {
                const bool finished = done.load(std::memory_order_acquire);
                consumer.take_each([&](Record& r) {
                    increasing = increasing && r.value > last;
                    last = r.value;
                    r.seen_by_consumer = 1;  // written here, read when freed on the other side
                    ++seen;
                });
                if (finished) break;
                std::this_thread::yield();
            }
        });
        publisher_thread = std::this_thread::get_id();
        for (int v = 1; v <= kRecords; ++v) {
            publisher.replace(std::make_unique<Record>(v));
            if (v % 64 == 0) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
        audio.join();
        // The consumer end drops here, off the audio thread, as at stream teardown.
    }
    EXPECT_TRUE(increasing);
    EXPECT_GE(seen, 1);
    std::lock_guard lock(ledger().mutex);
    ASSERT_EQ(ledger().frees.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(ledger().freed_after_use, seen);
    for (const auto& [value, count] : ledger().frees) {
        ASSERT_EQ(count, 1) << value;
        ASSERT_EQ(ledger().freed_on[value], publisher_thread) << value;
    }
}

}  // namespace
