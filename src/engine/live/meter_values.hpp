#pragma once

namespace tv::engine {

// The chain's levels as one frame reads them: the desktop takes them from its running
// session's meters, the plug-in from its shared controls; the views draw them.
struct MeterValues {
    float input_db = -60.0f;
    float output_db = -60.0f;
    float peak_db = -60.0f;
    float gain_reduction_db = 0.0f;
    float gate = 0.0f;
    float drive = 0.0f;
    bool clip = false;
};

}  // namespace tv::engine
