#pragma once

#include <array>

namespace tv::engine {

// All-pass coefficients of the two polyphase branches of the half-band filter of the
// drive-type modules' 4x resampler (HalfbandRuns, drive_runs.hpp). A round trip passes
// low frequencies at unity gain with a delay of about 5.35 samples at the base rate.
inline constexpr std::array<double, 4> kHalfbandBranchA{0.04063346092419332, 0.3007570559918742,
                                                        0.6095243148961881, 0.8492238103920663};
inline constexpr std::array<double, 4> kHalfbandBranchB{0.15050512902267468, 0.46077450496145034,
                                                        0.7385038411188571, 0.9497427837050019};

}  // namespace tv::engine
