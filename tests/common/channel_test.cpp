/*
 * Pins down how the channel orders values, limits its queue, waits and closes from either end.
 * Closing depends on which senders still live, so the tests move or copy senders into threads and
 * close the remaining ones by hand. Where threads race, the expected result holds for either order
 * of events.
 */
#include "common/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndDrainsAfterTheLastSenderLeaves) {
    auto [tx, rx] = tv::Channel<std::string>::bounded(4);
    EXPECT_TRUE(tx.send("one"));
    EXPECT_TRUE(tx.send("two"));
    tx.close();
    // Closed means drained as well: with two values still queued it stays false although the only
    // sender has gone.
    EXPECT_FALSE(rx.closed());
    EXPECT_EQ(rx.recv(), "one");
    EXPECT_EQ(rx.try_recv(), "two");
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.closed());
}

TEST(Channel, BoundedTrySendReportsFullThenClosed) {
    auto [tx, rx] = tv::Channel<int>::bounded(2);
    EXPECT_EQ(tx.try_send(1), tv::TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), tv::TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(3), tv::TrySendStatus::Full);
    rx.close();
    EXPECT_EQ(tx.try_send(4), tv::TrySendStatus::Closed);
    EXPECT_FALSE(tx.send(5));
    EXPECT_TRUE(tx.receiver_gone());
}

TEST(Channel, FullSendWaitsForRoomAndFailsWhenTheReceiverGoes) {
    auto [tx, rx] = tv::Channel<int>::bounded(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> sent{false};
    // If the receiver takes the 1 first, this send finds room at once; otherwise it waits. Either
    // way the values arrive as 1, then 2.
    std::thread blocked([&, sender = std::move(tx)]() mutable { sent = sender.send(2); });
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv_for(10s), 2);
    blocked.join();
    EXPECT_TRUE(sent);

    auto [tx2, rx2] = tv::Channel<int>::bounded(1);
    ASSERT_TRUE(tx2.send(1));
    // -1 stands for no outcome yet, which keeps it apart from a failed send, stored as 0.
    std::atomic<int> outcome{-1};
    std::thread waiting([&, sender = std::move(tx2)]() mutable { outcome = sender.send(2) ? 1 : 0; });
    // Nobody takes the queued 1, so closing the receiver is the only thing that can end the send.
    rx2.close();
    waiting.join();
    EXPECT_EQ(outcome, 0);
}

TEST(Channel, TimedReceiveReturnsNothingWhenNothingArrives) {
    auto [tx, rx] = tv::Channel<int>::bounded(1);
    EXPECT_EQ(rx.recv_for(5ms), std::nullopt);
    EXPECT_FALSE(rx.closed());
}

TEST(Channel, CopiedSendersKeepItOpenUntilTheLastOneGoes) {
    auto [tx, rx] = tv::Channel<int>::unbounded();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([sender = tx, t]() mutable {
            // Thread t sends t * 1000 to t * 1000 + 999, so the four together send 0 to 3999
            // without repeats.
            for (int i = 0; i < 1000; ++i) EXPECT_TRUE(sender.send(t * 1000 + i));
        });
    }
    // The original counts as a sender too; left open, it would keep the loop below waiting
    // forever.
    tx.close();
    int received = 0;
    while (rx.recv()) ++received;  // ends only when all four copies are gone
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(received, 4000);
}

TEST(Channel, RendezvousSendReturnsOnlyOnceReceived) {
    auto ch = tv::Channel<int>::bounded(0);
    std::atomic<bool> sent{false};
    std::thread sender([&, tx = std::move(ch.sender)]() mutable {
        EXPECT_TRUE(tx.send(7));
        sent = true;
    });
    // Gives the thread time to reach its send. A slow thread cannot fail the check below, because
    // sent is then still false.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load()) << "nobody has received yet";
    auto got = ch.receiver.wait_for(5s);
    EXPECT_EQ(got.status, tv::RecvStatus::Value);
    EXPECT_EQ(got.value, 7);
    // The value can arrive before the thread has stored sent, so the flag is read only after the
    // join.
    sender.join();
    EXPECT_TRUE(sent.load());
}

TEST(Channel, RendezvousSendFailsWhenTheReceiverGoesAway) {
    auto ch = tv::Channel<int>::bounded(0);
    std::thread sender([tx = std::move(ch.sender)]() mutable { EXPECT_FALSE(tx.send(1)); });
    // Makes it likely that the send is already waiting when the receiver closes; a later send must
    // fail as well.
    std::this_thread::sleep_for(20ms);
    ch.receiver.close();
    sender.join();
}

TEST(Channel, TimedWaitTellsATimeoutFromAClosedChannel) {
    auto ch = tv::Channel<int>::unbounded();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ch.sender.send(i));
    // Emptying a channel that has been used must leave it open, so the next wait times out instead
    // of reporting Closed.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ch.receiver.try_recv(), i);
    EXPECT_EQ(ch.receiver.wait_for(10ms).status, tv::RecvStatus::Timeout);
    tv::Sender<int> copy = ch.sender;
    ch.sender.close();
    EXPECT_EQ(ch.receiver.wait_for(10ms).status, tv::RecvStatus::Timeout) << "a copy of the sender still lives";
    ASSERT_TRUE(copy.send(5));
    copy.close();
    EXPECT_EQ(ch.receiver.recv_for(1s), 5) << "queued values outlive the senders";
    EXPECT_EQ(ch.receiver.wait_for(1s).status, tv::RecvStatus::Closed);
    EXPECT_EQ(ch.receiver.recv(), std::nullopt);
}

}  // namespace
