#pragma once

// Benchmarks run with subnormals flushed to zero, as the live audio paths do, so
// decaying tails cost what they cost on stage.

#include <xmmintrin.h>

namespace tv::bench {

inline bool flush_denormals() {
    _mm_setcsr(_mm_getcsr() | 0x8040u);  // flush-to-zero and denormals-are-zero
    return true;
}

// Set once on the main thread, which runs every benchmark.
inline const bool denormals_flushed = flush_denormals();

}  // namespace tv::bench
