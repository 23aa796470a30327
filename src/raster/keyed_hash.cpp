/*
 * Mixes each word twice, once after each key goes in, so results repeat within one hasher but not
 * between hashers.
 */
#include "raster/keyed_hash.hpp"

#include <random>

namespace tv::raster {
namespace {

// Each step is reversible, so distinct inputs give distinct outputs.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace

KeyedHasher::KeyedHasher() {
    std::random_device device;
    key0_ = (std::uint64_t{device()} << 32) | device();
    key1_ = (std::uint64_t{device()} << 32) | device();
}

std::size_t KeyedHasher::hash_word(std::uint64_t word) const {
    return static_cast<std::size_t>(mix64(mix64(word ^ key0_) + key1_));
}

}  // namespace tv::raster
