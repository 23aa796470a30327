/*
 * Checks that a stream worker's handle ends its body on request or on destruction, and that an
 * exception leaving the body reaches the report callback as text.
 */
#include "audio/session/stream_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace tv::audio {
namespace {

using namespace std::chrono_literals;

TEST(StreamWorkerHandle, StopAndJoinEndsTheWorkerAndASecondStopIsHarmless) {
    std::atomic<int> stops{0};
    auto worker = spawn_stream_worker(
        "tv test worker with a long name",
        [&](Receiver<StopMessage>& stop) {
            // A timeout means no stop yet; any other status ends the loop.
            while (stop.wait_for(10ms).status == RecvStatus::Timeout) {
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
    // Declared outside the block so it outlives the worker that writes it; the join makes the read
    // below safe.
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
