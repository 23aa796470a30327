/*
 * Clears the state of the two up stages and two down stages.
 */
#include "engine/modules/halfband_oversampler.hpp"

namespace tv::engine {

void HalfbandOversampler::reset() {
    up1_.clear();
    up2_.clear();
    down2_.clear();
    down1_.clear();
}

}  // namespace tv::engine
