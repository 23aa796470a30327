#include "fx/dsp/delay_time.hpp"

#include <algorithm>

namespace tv::fx {

double delay_samples_from_time(double time_ms, double beats, double tempo_bpm, double sample_rate) {
    double t = time_ms;
    if (beats != 0.0) {
        // A zero tempo divides to infinity and lands on the 2000 ms ceiling.
        t = std::clamp(beats * 60000.0 / tempo_bpm, 1.0, 2000.0);
    }
    return t * sample_rate * 0.001;
}

}  // namespace tv::fx
