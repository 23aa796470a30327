#include "tv_test/lock_counter.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

// The callback tests expect zeros from this counter; make sure it sees locks.
TEST(LockCounter, CountsLocksAndTryLocksOfTheCurrentThreadOnly) {
    if (!tv::test::LockCounter::counts()) GTEST_SKIP() << "ThreadSanitizer keeps the lock entry points to itself";
    std::mutex m;
    std::shared_mutex rw;
    tv::test::LockCounter counter;
    { std::lock_guard lock(m); }
    ASSERT_TRUE(m.try_lock());
    m.unlock();
    { std::shared_lock lock(rw); }
    { std::unique_lock lock(rw); }
    std::thread([&] { std::lock_guard lock(m); }).join();
    EXPECT_EQ(counter.locks(), 3u);
    EXPECT_EQ(counter.try_locks(), 1u);
}

}  // namespace
