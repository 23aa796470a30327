#pragma once

namespace tv::fx {

// sin and cos of a reduced angle (|r| up to pi/2) as their Taylor series, to r^17 and
// r^18, in Horner form. One body for every caller, so that a scalar path (D = double)
// and its vector paths (D a GCC vector of doubles) give the same bits. Results go
// through references, as a vector passed by value would change the call's ABI.
template <class D>
[[gnu::always_inline]] inline void sine_series(const D& r, D& out) {
    const D z = r * r;
    out = r * (1.0 + z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0 + z * (1.0 / 362880.0 +
              z * (-1.0 / 39916800.0 + z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 +
              z * (1.0 / 355687428096000.0)))))))));
}

template <class D>
[[gnu::always_inline]] inline void cosine_series(const D& r, D& out) {
    const D z = r * r;
    out = 1.0 + z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0 + z * (-1.0 / 3628800.0 +
          z * (1.0 / 479001600.0 + z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 +
          z * (-1.0 / 6402373705728000.0)))))))));
}

}  // namespace tv::fx
