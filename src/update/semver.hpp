#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::update {

// A version in Semantic Versioning 2.0.0 syntax. Numbers that do not fit 64 bits are refused.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers after "-"
    std::vector<std::string> build;  // dot-separated identifiers after "+"

    bool operator==(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);

// The canonical text: MAJOR.MINOR.PATCH[-pre][+build].
std::string to_string(const SemVer& version);

// Precedence order; two versions differing only in build metadata are equal here.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// Precedence, then build metadata as the last tie-break (identifiers compared like pre-release ones).
std::strong_ordering compare_total(const SemVer& a, const SemVer& b);

}  // namespace tv::update
