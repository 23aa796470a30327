#pragma once

#include <cstdint>

#ifndef __GCC_HAVE_SYNC_COMPARE_AND_SWAP_16
#error "parameter slots need a lock-free 16-byte compare-and-swap (build with -mcx16)"
#endif

namespace tv::plugin {

// One host parameter: a normalized value and the 64-bit generation of its write,
// always read and written together as one 16-byte word (cmpxchg16b), so a reader
// never pairs a value with another write's generation. 64 bits never wrap in
// practice, which keeps "newer" a plain comparison.
class ParameterSlot {
public:
    struct Word {
        float value = 0.0f;
        std::uint64_t generation = 0;
    };

    Word load() const {
        // A compare-and-swap that replaces 0 by 0 is the lock-free 16-byte read.
        return unpack(__sync_val_compare_and_swap(&bits_, Bits{0}, Bits{0}));
    }

    // Stores (value, generation) unless a newer generation is already stored.
    // True when this write landed.
    bool store_if_not_older(float value, std::uint64_t generation) {
        const Bits next = pack({value, generation});
        Bits seen = __sync_val_compare_and_swap(&bits_, Bits{0}, Bits{0});
        while (unpack(seen).generation <= generation) {
            const Bits before = __sync_val_compare_and_swap(&bits_, seen, next);
            if (before == seen) return true;
            seen = before;
        }
        return false;
    }

private:
    __extension__ typedef unsigned __int128 Bits;

    static Bits pack(Word w) {
        std::uint32_t value_bits = 0;
        __builtin_memcpy(&value_bits, &w.value, sizeof value_bits);
        return (static_cast<Bits>(w.generation) << 64) | value_bits;
    }
    static Word unpack(Bits b) {
        Word w;
        const auto value_bits = static_cast<std::uint32_t>(b);
        __builtin_memcpy(&w.value, &value_bits, sizeof value_bits);
        w.generation = static_cast<std::uint64_t>(b >> 64);
        return w;
    }

    alignas(16) mutable Bits bits_ = 0;
};

static_assert(sizeof(ParameterSlot) == 16 && alignof(ParameterSlot) == 16);

}  // namespace tv::plugin
