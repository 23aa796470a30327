/*
 * Checks that a result tests true with a value and false with an error, and hands back whichever
 * it holds.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

tv::Result<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') return tv::unexpected(std::string("not a digit"));
    return c - '0';
}

TEST(Result, CarriesValueOrError) {
    auto ok = parse_digit('7');
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit");
}

}  // namespace
