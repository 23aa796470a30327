#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tv::kit {

// A widget id: a non-zero 64-bit value, the same in every run. Kit memory is keyed by
// it; Dear ImGui items get it folded to 32 bits (imgui_id).
class Id {
public:
    // Any hash that comes out 0 is stored as 1, so no id is ever 0.
    static constexpr Id from_hash(std::uint64_t hash) { return Id(hash == 0 ? 1 : hash); }

    constexpr std::uint64_t value() const { return value_; }

    // The child id of this id and a text ("X with the text t").
    constexpr Id with(std::string_view text) const;

    friend constexpr bool operator==(Id a, Id b) { return a.value_ == b.value_; }

private:
    explicit constexpr Id(std::uint64_t value) : value_(value) {}
    std::uint64_t value_;
};

namespace detail {

// Streaming hash of one tuple, field by field. Every field starts with a tag byte and
// texts carry their length, so ("ab", "c"), ("a", "bc") and a number never collide by
// construction. FNV-1a over the bytes, then a 64-bit finaliser for avalanche.
class IdHasher {
public:
    explicit constexpr IdHasher(std::uint64_t seed) : state_(seed) {}

    constexpr IdHasher& text(std::string_view text) {
        byte('t');
        number_bytes(text.size());
        for (char c : text) byte(static_cast<std::uint8_t>(c));
        return *this;
    }
    constexpr IdHasher& u64(std::uint64_t n) {
        byte('n');
        number_bytes(n);
        return *this;
    }
    constexpr IdHasher& u8(std::uint8_t k) {
        byte('k');
        byte(k);
        return *this;
    }
    constexpr Id finish() const {
        std::uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return Id::from_hash(h);
    }

private:
    constexpr void byte(std::uint8_t b) {
        state_ ^= b;
        state_ *= 0x100000001b3ULL;
    }
    constexpr void number_bytes(std::uint64_t n) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(n >> (8 * i)));
    }

    std::uint64_t state_;
};

// Fixed seeds: ids must not change between runs or builds.
inline constexpr std::uint64_t root_seed = 0x7a656c6b6f2d7231ULL;
inline constexpr std::uint64_t child_seed = 0x7a656c6b6f2d6331ULL;

inline constexpr IdHasher root_hasher() { return IdHasher(root_seed); }
inline constexpr IdHasher child_hasher(Id parent) { return IdHasher(child_seed).u64(parent.value()); }

}  // namespace detail

// The root id of a text: process-wide ids such as "zelko.language.active".
constexpr Id root_id(std::string_view text) { return detail::root_hasher().text(text).finish(); }

// The child id of a parent and a text.
constexpr Id child_id(Id parent, std::string_view text) { return detail::child_hasher(parent).text(text).finish(); }

constexpr Id Id::with(std::string_view text) const { return child_id(*this, text); }

// Child of the parent and the number n: per-control ids from a panel id and a salt.
constexpr Id id_with_index(Id parent, std::uint64_t n) { return detail::child_hasher(parent).u64(n).finish(); }

// Child of the parent and the pair (name, n): numbered siblings ("seg", 2).
constexpr Id id_with_str(Id parent, std::string_view name, std::uint64_t n) {
    return detail::child_hasher(parent).text(name).u64(n).finish();
}

// Child of the parent and the triple (name, k, n).
constexpr Id id_with_text(Id parent, std::string_view name, std::uint8_t k, std::uint64_t n) {
    return detail::child_hasher(parent).text(name).u8(k).u64(n).finish();
}

// Child of the parent and the triple (name, k, text): rows keyed by a byte and a name.
constexpr Id id_with_key(Id parent, std::string_view name, std::uint8_t k, std::string_view text) {
    return detail::child_hasher(parent).text(name).u8(k).text(text).finish();
}

// Root of the pair (the id's value, name): ids and salts of child regions.
constexpr Id id_from_pair(Id id, std::string_view name) {
    return detail::root_hasher().u64(id.value()).text(name).finish();
}

// Root of the pair (name, k): the window controls.
constexpr Id id_hash_str(std::string_view name, std::uint8_t k) {
    return detail::root_hasher().text(name).u8(k).finish();
}

// The id as Dear ImGui's 32-bit item id; 0 becomes 1 here too.
constexpr std::uint32_t imgui_id(Id id) {
    const auto folded = static_cast<std::uint32_t>(id.value() ^ (id.value() >> 32));
    return folded == 0 ? 1 : folded;
}

}  // namespace tv::kit

template <>
struct std::hash<tv::kit::Id> {
    std::size_t operator()(tv::kit::Id id) const noexcept { return static_cast<std::size_t>(id.value()); }
};
