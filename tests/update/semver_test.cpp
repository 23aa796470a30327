/*
 * Pins down version parsing and two orders: compare_precedence ignores build metadata, while
 * compare_total uses it to break ties.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace tv::update {
namespace {

TEST(SemVer, OrdersByPrecedence) {
    // Numeric identifiers compare as numbers, so alpha.9 comes before alpha.10, and they rank
    // below words. A prerelease comes before its release. The last major number is 2^64 - 1, the
    // largest that fits.
    const char* ascending[] = {"0.1.9", "0.1.14", "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.9", "0.2.0-alpha.10",
                               "0.2.0-alpha.beta", "0.2.0-beta", "0.2.0-rc.1", "0.2.0", "1.0.0", "18446744073709551615.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_TRUE(compare_precedence(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_precedence(*b, *a) > 0);
    }
}

TEST(SemVer, BuildMetadataOnlyBreaksTies) {
    auto plain = parse_semver("1.2.3");
    auto built = parse_semver("1.2.3+build.5");
    ASSERT_TRUE(plain && built);
    EXPECT_TRUE(compare_precedence(*plain, *built) == 0);
    EXPECT_TRUE(compare_total(*plain, *built) < 0);
    EXPECT_EQ(to_string(*built), "1.2.3+build.5");
    EXPECT_EQ(to_string(*parse_semver("0.2.0-rc.1")), "0.2.0-rc.1");
}

TEST(SemVer, RefusesWhatIsNotSemanticVersionSyntax) {
    // 18446744073709551616 is 2^64 and must be refused, not wrapped to 0.
    const char* refused[] = {"v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.01", "1.0.0-01", "1.0.0-",
                             "1.0.0+", "1.0.0-a..b", " 1.0.0", "1.0.0 ", "", "1.0.0-é", "18446744073709551616.0.0",
                             "1.99999999999999999999.0", "1.0.0-99999999999999999999", "-1.0.0", "1..0"};
    for (const char* text : refused) EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
    // Leading zeros are allowed in build metadata and in identifiers with a letter, unlike the 01
    // in 1.0.0-01.
    EXPECT_TRUE(parse_semver("1.0.0-0a.-x+001.b-c").has_value());
}

}  // namespace
}  // namespace tv::update
