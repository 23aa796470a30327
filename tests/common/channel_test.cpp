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
    auto [tx, rx] = tv::make_bounded_channel<std::string>(4);
    EXPECT_TRUE(tx.send("one"));
    EXPECT_TRUE(tx.send("two"));
    tx.close();
    EXPECT_FALSE(rx.closed());
    EXPECT_EQ(rx.recv(), "one");
    EXPECT_EQ(rx.try_recv(), "two");
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.closed());
}

TEST(Channel, BoundedTrySendReportsFullThenClosed) {
    auto [tx, rx] = tv::make_bounded_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), tv::TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), tv::TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(3), tv::TrySendStatus::Full);
    rx.close();
    EXPECT_EQ(tx.try_send(4), tv::TrySendStatus::Closed);
    EXPECT_FALSE(tx.send(5));
    EXPECT_TRUE(tx.receiver_gone());
}

TEST(Channel, FullSendWaitsForRoomAndFailsWhenTheReceiverGoes) {
    auto [tx, rx] = tv::make_bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> sent{false};
    std::thread blocked([&, sender = std::move(tx)]() mutable { sent = sender.send(2); });
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv_for(10s), 2);
    blocked.join();
    EXPECT_TRUE(sent);

    auto [tx2, rx2] = tv::make_bounded_channel<int>(1);
    ASSERT_TRUE(tx2.send(1));
    std::atomic<int> outcome{-1};
    std::thread waiting([&, sender = std::move(tx2)]() mutable { outcome = sender.send(2) ? 1 : 0; });
    rx2.close();
    waiting.join();
    EXPECT_EQ(outcome, 0);
}

TEST(Channel, TimedReceiveReturnsNothingWhenNothingArrives) {
    auto [tx, rx] = tv::make_bounded_channel<int>(1);
    EXPECT_EQ(rx.recv_for(5ms), std::nullopt);
    EXPECT_FALSE(rx.closed());
}

TEST(Channel, CopiedSendersKeepItOpenUntilTheLastOneGoes) {
    auto [tx, rx] = tv::make_unbounded_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([sender = tx, t]() mutable {
            for (int i = 0; i < 1000; ++i) EXPECT_TRUE(sender.send(t * 1000 + i));
        });
    }
    tx.close();
    int received = 0;
    while (rx.recv()) ++received;  // ends only when all four copies are gone
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(received, 4000);
}

}  // namespace
