#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::raster {

// Hashes 64-bit words under keys drawn at random when the hasher is made, so
// that inputs cannot be chosen to collide. Each map gets its own keys.
class KeyedHasher {
public:
    KeyedHasher();
    std::size_t hash_word(std::uint64_t word) const;

private:
    std::uint64_t key0_;
    std::uint64_t key1_;
};

}  // namespace tv::raster
