#include "raster/job_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::raster {
namespace {

using namespace std::chrono_literals;

TEST(JobPool, EveryJobRunsOnceWhateverTheLanesCountAndGrain) {
    struct Case {
        std::size_t lanes, count, grain;
    };
    const Case cases[] = {{1, 1000, 1}, {4, 0, 1}, {4, 1, 1}, {4, 3, 1}, {4, 7, 3}, {4, 1000, 1}, {4, 1001, 64},
                          {2, 5, 0}, {4, 4, 4}};
    for (const Case c : cases) {
        JobPool pool(c.lanes);
        EXPECT_EQ(pool.lanes(), c.lanes);
        // Several loops on one pool: the workers go back to sleep and come again.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::atomic<int>> runs(c.count);
            pool.run(c.count, c.grain, [&](std::size_t k) { runs[k].fetch_add(1); });
            for (std::size_t k = 0; k < c.count; ++k) {
                ASSERT_EQ(runs[k].load(), 1) << "lanes " << c.lanes << " count " << c.count << " grain " << c.grain
                                             << " job " << k << " round " << round;
            }
        }
    }
}

// Two jobs that each wait for the other to start end only if they run at once.
TEST(JobPool, JobsRunOnSeveralThreadsAtOnce) {
    JobPool pool(2);
    std::atomic<int> started{0};
    std::atomic<bool> both{true};
    pool.run(2, 1, [&](std::size_t) {
        started.fetch_add(1);
        if (!tv::test::wait_for([&] { return started.load() == 2; }, 2s, 0ms)) both = false;
    });
    EXPECT_TRUE(both.load());
}

TEST(JobPool, LoopsFromSeveralThreadsAndFromInsideAJobAllFinish) {
    JobPool pool(4);
    std::atomic<std::size_t> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                pool.run(40, 1, [&](std::size_t) {
                    // A loop inside a job runs on that job's thread instead of waiting for the pool.
                    pool.run(3, 1, [&](std::size_t) { total.fetch_add(1); });
                });
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), 3u * 50u * 40u * 3u);
}

TEST(JobPool, AJobThatThrowsEndsTheLoopWithItsErrorAndThePoolGoesOn) {
    JobPool pool(4);
    std::atomic<int> after{0};
    try {
        pool.run(200, 1, [&](std::size_t k) {
            if (k == 17) throw std::runtime_error("job 17");
        });
        ADD_FAILURE() << "the loop reported success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "job 17");
    }
    pool.run(100, 1, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

// Without a pool every job runs on the calling thread, in order.
TEST(JobPool, NoPoolRunsTheJobsHereInOrder) {
    std::vector<std::size_t> order;
    const auto here = std::this_thread::get_id();
    bool elsewhere = false;
    run_jobs(nullptr, 5, 2, [&](std::size_t k) {
        order.push_back(k);
        elsewhere = elsewhere || std::this_thread::get_id() != here;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace tv::raster
