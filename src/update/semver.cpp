/*
 * Parses, prints and orders semantic versions. Parsing peels the text from the right: build
 * metadata, then the pre-release, then exactly three numbers; any malformed piece makes the whole
 * result empty. Ordering compares the numbers first and then the identifier lists, and it relies
 * on parsing having refused leading zeros in numeric pre-release identifiers.
 */
#include "update/semver.hpp"

#include <algorithm>

namespace tv::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    // The empty text must be excluded by hand, because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A numeric part: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value never wraps. At 1844674407370955161 a next digit
        // 5 still fits and gives the 64-bit maximum; a 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Splits at dots and refuses empty parts, as in "a..b" or "a.". With numeric_rules, used for
// pre-releases, an all-digit part must also pass parse_number: "01" is refused there but accepted
// in build metadata.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rules) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
        if (numeric_rules && all_digits(part) && !parse_number(part)) return std::nullopt;
        parts.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// The first differing identifier decides. Numeric ones compare by value, so 2 is below 10, and
// rank below those with letters or dashes; the others compare as text. If one list is the start of
// the other, the shorter is lower: alpha is below alpha.1.
std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool a_num = all_digits(a[i]);
        const bool b_num = all_digits(b[i]);
        if (a_num && b_num) {
            // Equal-length digit strings without leading zeros compare as text.
            if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
            if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
        } else if (a_num != b_num) {
            return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i].compare(b[i]); c != 0) {
            return c <=> 0;
        }
    }
    return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // The build part has to go first because it may contain dashes: 1.0.0+a-b has no pre-release.
    // For the same reason the first dash starts the pre-release, so 1.0.0-x-y yields "x-y".
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        version.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *fields[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::string to_string(const SemVer& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    // The lead character goes before the first identifier and a dot before each later one; an
    // empty list adds nothing, not even the lead.
    auto append = [&text](char lead, const std::vector<std::string>& parts) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            text += i == 0 ? lead : '.';
            text += parts[i];
        }
    };
    append('-', version.pre);
    append('+', version.build);
    return text;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release ranks above one with.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Both lists are empty for two plain releases, which makes them equal.
    return compare_identifier_lists(a.pre, b.pre);
}

// A missing build part is an empty list and therefore ranks lower: 1.0.0 is below 1.0.0+1.
std::strong_ordering compare_total(const SemVer& a, const SemVer& b) {
    if (auto c = compare_precedence(a, b); c != 0) return c;
    return compare_identifier_lists(a.build, b.build);
}

}  // namespace tv::update
