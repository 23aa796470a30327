/*
 * Checks the shared table of fractional delay filters, where a column is one filter and a row is
 * one tap. The columns are tested first as numbers, by their sums and largest taps, and then as
 * filters, by delaying a sine. The last tests cover access: threads asking at once get the same
 * complete table, and reads after the first call allocate nothing.
 */
#include "fx/dsp/fractional_delay_table.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace tv::fx {
namespace {

using Table = FractionalDelayTable;

TEST(FractionalDelayTable, ColumnZeroIsAUnitImpulse) {
    const Table& t = fractional_delay_table();
    // Column 0 has no fraction, so it is a plain delay of 64 samples.
    for (std::size_t j = 0; j < Table::kRows; ++j) EXPECT_EQ(t.at(j, 0), j == 64 ? 1.0f : 0.0f) << j;
}

TEST(FractionalDelayTable, ColumnsSumToOneAndPeakWhereExpected) {
    const Table& t = fractional_delay_table();
    for (std::size_t p = 1; p < Table::kColumns; ++p) {
        double sum = 0.0;
        for (std::size_t j = 0; j < Table::kRows; ++j) sum += t.at(j, p);
        // A sum of one keeps a constant signal at its level whichever fraction is chosen.
        EXPECT_NEAR(sum, 1.0, 2e-6) << p;
    }
    struct Peak {
        std::size_t column, row;
        float value;
    };
    // Column 1 delays by 63.875 samples and column 7 by 63.125, so their largest taps sit at rows
    // 64 and 63. Column 4 falls halfway, at 63.5, and its two middle taps are nearly equal.
    const Peak peaks[] = {{1, 64, 0.974501f}, {7, 63, 0.974403f}, {4, 64, 0.636683f}, {4, 63, 0.636428f}};
    for (const Peak& pk : peaks) EXPECT_NEAR(t.at(pk.row, pk.column), pk.value, 1e-6f) << pk.column;

    auto largest_row = [&](std::size_t p) {
        std::size_t best = 0;
        for (std::size_t j = 1; j < Table::kRows; ++j)
            if (t.at(j, p) > t.at(best, p)) best = j;
        return best;
    };
    EXPECT_EQ(largest_row(1), 64u);
    EXPECT_EQ(largest_row(7), 63u);
    EXPECT_EQ(largest_row(4), 64u);
    EXPECT_GT(t.at(64, 4), t.at(63, 4));  // the window is centred on row 64, not on the fraction
}

TEST(FractionalDelayTable, ColumnsDelayBySixtyFourMinusTheFraction) {
    // Filtering a sine with column p delays it by 64 - p/8 samples.
    const Table& t = fractional_delay_table();
    const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    for (std::size_t p = 0; p < Table::kColumns; ++p) {
        const double delay = 64.0 - static_cast<double>(p) * 0.125;
        for (int n = 200; n < 260; ++n) {
            double y = 0.0;
            // Row j weights the sample j steps back. The sine is computed at each time directly,
            // so there is no start-up stretch to skip.
            for (std::size_t j = 0; j < Table::kRows; ++j) y += t.at(j, p) * std::sin(w * (n - static_cast<double>(j)));
            EXPECT_NEAR(y, std::sin(w * (n - delay)), 2e-3) << "column " << p << " sample " << n;
        }
    }
}

TEST(FractionalDelayTable, ConcurrentFirstUseBuildsOnce) {
    // Several threads ask for the table at the same moment; all see one fully built table.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<const Table*> seen(kThreads, nullptr);
    std::vector<double> sums(kThreads, 0.0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // writes only its own slots, so the vectors need no lock.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            const Table& t = fractional_delay_table();
            double s = 0.0;
            for (float v : t.values) s += v;
            seen[static_cast<std::size_t>(i)] = &t;
            sums[static_cast<std::size_t>(i)] = s;
        });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    // Released only once all eight threads have reported in, so that their calls come as close
    // together as possible.
    go.store(true, std::memory_order_release);
    // Joining makes the threads' results visible here before they are read.
    for (auto& th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], &fractional_delay_table());
        EXPECT_NEAR(sums[static_cast<std::size_t>(i)], 8.0, 1e-5);  // eight columns summing to 1
    }
}

TEST(FractionalDelayTable, LaterReadsAllocateNothing) {
    // This call makes sure the table exists before counting starts; building it is not part of the
    // measurement.
    fractional_delay_table();
    tv::test::AllocationCounter counter;
    float s = 0.0f;
    for (int i = 0; i < 100; ++i) s += fractional_delay_table().at(64, static_cast<std::size_t>(i % 8));
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(s, 0.0f);
}

}  // namespace
}  // namespace tv::fx
