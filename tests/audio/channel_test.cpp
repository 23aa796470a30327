/*
 * Exercises the channel's blocking, ordering and closing rules, then the worker handle that ends a
 * thread through such a channel. Blocking is observed from outside: a thread sets a flag after its
 * send returns, and the test looks at the flag after a short sleep. A slow machine can therefore
 * hide an early return, but it cannot make those flag checks fail for a correct channel.
 */
#include "audio/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/stream_worker.hpp"

namespace tv::audio {
namespace {

using namespace std::chrono_literals;

TEST(Channel, RendezvousSendReturnsOnlyOnceReceived) {
    auto ch = Channel<int>::bounded(0);
    std::atomic<bool> sent{false};
    std::thread sender([&, tx = std::move(ch.sender)]() mutable {
        EXPECT_TRUE(tx.send(7));
        sent = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load()) << "nobody has received yet";
    auto got = ch.receiver.recv_for(5s);
    EXPECT_EQ(got.status, RecvStatus::Value);
    EXPECT_EQ(got.value, 7);
    sender.join();
    EXPECT_TRUE(sent.load());
}

TEST(Channel, RendezvousSendFailsWhenTheReceiverGoesAway) {
    auto ch = Channel<int>::bounded(0);
    // Either order passes: a send already waiting has to be woken with false, and one that starts
    // after the close has to return false at once.
    std::thread sender([tx = std::move(ch.sender)]() mutable { EXPECT_FALSE(tx.send(1)); });
    std::this_thread::sleep_for(20ms);
    ch.receiver.close();
    sender.join();
}

TEST(Channel, BoundedHoldsItsCapacityAndKeepsOrder) {
    auto ch = Channel<int>::bounded(2);
    EXPECT_TRUE(ch.sender.send(1));
    EXPECT_TRUE(ch.sender.send(2));
    std::atomic<bool> third{false};
    std::thread t([&] {
        EXPECT_TRUE(ch.sender.send(3));
        third = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(third.load()) << "the channel was full";
    // Taking 1 frees the slot the third send waits for; the join then guarantees that 3 is queued.
    EXPECT_EQ(ch.receiver.recv(), 1);
    t.join();
    EXPECT_EQ(ch.receiver.recv(), 2);
    EXPECT_EQ(ch.receiver.recv(), 3);
}

TEST(Channel, UnboundedTimedReceiveAndClosedEnd) {
    auto ch = Channel<int>::unbounded();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ch.sender.send(i));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ch.receiver.try_recv().value, i);
    EXPECT_EQ(ch.receiver.recv_for(10ms).status, RecvStatus::Timeout);
    Sender<int> copy = ch.sender;
    ch.sender.close();
    EXPECT_EQ(ch.receiver.recv_for(10ms).status, RecvStatus::Timeout) << "a copy of the sender still lives";
    ASSERT_TRUE(copy.send(5));
    copy.close();
    EXPECT_EQ(ch.receiver.recv_for(1s).value, 5) << "queued values outlive the senders";
    EXPECT_EQ(ch.receiver.recv_for(1s).status, RecvStatus::Closed);
    EXPECT_EQ(ch.receiver.recv(), std::nullopt);
}

TEST(StreamWorkerHandle, StopAndJoinEndsTheWorkerAndASecondStopIsHarmless) {
    std::atomic<int> stops{0};
    auto worker = spawn_stream_worker(
        "tv test worker with a long name",
        [&](Receiver<StopMessage>& stop) {
            // Any status but Timeout leaves the loop, so a stop message and a closed channel both
            // end the body.
            while (stop.recv_for(10ms).status == RecvStatus::Timeout) {
            }
            ++stops;
        },
        [](std::string) {});
    ASSERT_TRUE(worker);
    worker->stop_and_join();
    EXPECT_EQ(stops.load(), 1);
    worker->stop_and_join();
}

TEST(StreamWorkerHandle, AThrowingBodyEndsInItsReport) {
    // Declared outside the block so that the callback can still write it while the handle is being
    // dropped.
    std::string report;
    {
        auto worker = spawn_stream_worker(
            "thrower", [](Receiver<StopMessage>&) { throw std::runtime_error("bad thing"); },
            [&](std::string text) { report = std::move(text); });
        ASSERT_TRUE(worker);
    }  // dropping the handle stops and joins
    EXPECT_EQ(report, "bad thing");
}

}  // namespace
}  // namespace tv::audio
