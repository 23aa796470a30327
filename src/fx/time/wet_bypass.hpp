#pragma once

#include "fx/dsp/wet_stage.hpp"

namespace tv::fx {

// True when WetStage::process would hand every frame back unchanged: both cut stages
// faded out with clear memories and the width settled on 1, so that nothing moves.
// Owners may then skip the stage over a block (marking it running as process would).
inline bool wet_stage_passes_through(const WetStage& wet) {
    const auto off = [](const OnePoleStage& s) {
        return s.fade.target == 0.0 && s.fade.current == 0.0 && s.state_left == 0.0 && s.state_right == 0.0;
    };
    return off(wet.filter.low_cut) && off(wet.filter.high_cut) && wet.width.current == 1.0 &&
           wet.width.target == 1.0;
}

}  // namespace tv::fx
