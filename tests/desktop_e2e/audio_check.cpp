// Compares what the program played (a raw float32 stereo 48 kHz recording of the null
// sink's monitor) with the offline render of the default rig over the first demo riff,
// or with the dry riff. Aligns the recording by cross-correlation, then checks the RMS
// of every 100 ms window (within 1 dB) and the spectrum in 24 log bands.
//
// Usage: e2e_audio_check rig|dry|not-rig RECORDING.f32
// Exit 0 when the recording matches (for not-rig: when it does not match the rig), 1 when
// it does not, 3 when the recording is spoiled and cannot tell: it has dropouts (runs of
// exact zeros where the reference sounds: the stream starved) or slips (the recording jumps
// against the reference: samples were lost on the way) and its clean windows show no
// difference of their own. A difference in clean windows is a difference, spoiled or not.
// The last line printed gives the figures either way.

#include "engine/rigs/demo_riff.hpp"
#include "engine/chain/offline_render.hpp"
#include "engine/rigs/rack_state.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t rate = 48000;
constexpr std::size_t window = rate / 10;
constexpr std::size_t compare_seconds = 3;
constexpr std::size_t min_compare_seconds = 2;
constexpr double window_limit_db = 1.0;
constexpr double quiet_db = -45.0;

std::vector<float> read_mono(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> stereo;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        stereo.push_back(0.5f * (frame[0] + frame[1]));
    }
    return stereo;
}

double rms_db(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(n, 1)) + 1e-20);
}

// Normalised correlation of `chunk` against `ref` at `lag`, with step `step`.
double correlation(const std::vector<float>& ref, std::size_t lag, const std::vector<float>& chunk, std::size_t step) {
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (std::size_t i = 0; i < chunk.size(); i += step) {
        const double a = ref[lag + i];
        const double b = chunk[i];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xy / std::sqrt(xx * yy + 1e-30);
}

std::vector<double> band_levels(const float* x, std::size_t n) {
    // 24 log-spaced bands from 80 Hz to 12 kHz, from a plain DFT of 4096-sample Hann frames.
    constexpr std::size_t size = 4096;
    constexpr int bands = 24;
    std::vector<double> energy(bands, 0.0);
    std::vector<std::complex<double>> frame(size);
    const double pi = std::acos(-1.0);
    for (std::size_t start = 0; start + size <= n; start += size) {
        for (std::size_t i = 0; i < size; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / size));
        // Iterative radix-2 FFT.
        for (std::size_t i = 1, j = 0; i < size; ++i) {
            std::size_t bit = size >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(frame[i], frame[j]);
        }
        for (std::size_t len = 2; len <= size; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
            for (std::size_t i = 0; i < size; i += len) {
                std::complex<double> t = 1.0;
                for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
                    const std::complex<double> u = frame[i + k];
                    const std::complex<double> v = frame[i + k + len / 2] * t;
                    frame[i + k] = u + v;
                    frame[i + k + len / 2] = u - v;
                }
            }
        }
        for (std::size_t bin = 1; bin < size / 2; ++bin) {
            const double hz = static_cast<double>(bin) * rate / size;
            if (hz < 80.0 || hz >= 12000.0) continue;
            const int band = static_cast<int>(std::log(hz / 80.0) / std::log(12000.0 / 80.0) * bands);
            energy[static_cast<std::size_t>(std::clamp(band, 0, bands - 1))] += std::norm(frame[bin]);
        }
    }
    for (double& e : energy) e = 10.0 * std::log10(e + 1e-20);
    return energy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_audio_check rig|dry|not-rig RECORDING.f32\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::vector<float> rec = read_mono(argv[2]);
    const std::vector<float> riff = tv::engine::synthesize_demo_riff(rate, 0);
    // The live riff loops: the reference is the third of three passes, when the chain's
    // tails have reached their steady state.
    std::vector<float> looped;
    for (int i = 0; i < 4; ++i) looped.insert(looped.end(), riff.begin(), riff.end());
    std::vector<float> ref;
    if (mode == "dry") {
        ref = looped;
    } else {
        const tv::engine::RenderedAudio out = tv::engine::render_offline(tv::engine::RackState::make_default(), rate, looped);
        ref.resize(out.left.size());
        for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = 0.5f * (out.left[i] + out.right[i]);
    }
    const std::size_t period = riff.size();
    const std::size_t search_from = 2 * period;

    // The recording's start: after the first sound, half a second for the riff's fade-in.
    std::size_t onset = 0;
    while (onset < rec.size() && std::fabs(rec[onset]) < 1e-3f) ++onset;
    const std::size_t start = onset + rate / 2;
    // A take of about 3 s is compared over what it holds past that half second, in whole
    // windows, as long as that is 2 s or more.
    const std::size_t held = rec.size() > start ? (rec.size() - start) / window * window : 0;
    const std::size_t length = std::min(compare_seconds * rate, held);
    if (length < min_compare_seconds * rate) {
        std::printf("recording too short: %zu frames, sound from %zu\n", rec.size(), onset);
        return 1;
    }
    const std::vector<float> chunk(rec.begin() + static_cast<long>(start), rec.begin() + static_cast<long>(start + rate));
    // Coarse search over one riff period (every 4th sample, every 4th lag), then fine.
    std::size_t best = search_from;
    double best_c = -2.0;
    for (std::size_t lag = search_from; lag < search_from + period; lag += 4) {
        const double c = correlation(ref, lag, chunk, 4);
        if (c > best_c) {
            best_c = c;
            best = lag;
        }
    }
    const std::size_t coarse = best;
    for (std::size_t lag = coarse - std::min<std::size_t>(coarse, 8); lag <= coarse + 8; ++lag) {
        const double c = correlation(ref, lag, chunk, 1);
        if (c > best_c) {
            best_c = c;
            best = lag;
        }
    }
    if (best + length + period / 2 > ref.size()) best -= period;

    // Window by window, each aligned again near the last one's offset. A window with a
    // dropout (a run of exact zeros, the stream fell behind) says nothing about the rig and is
    // left out; so is a window whose offset moved from the last one's (a slip: it holds both
    // sides of the jump). A window that fits nowhere near the last offset is looked for over
    // the whole riff: a stall can slip the recording by more than the near search reaches.
    constexpr long slip = 1200;
    const auto place = [&](const std::vector<float>& piece, std::size_t w, long from, long to, long step) {
        std::pair<long, double> found{from, -2.0};
        for (long d = from; d <= to; d += step) {
            const long at = static_cast<long>(best + w) + d;
            if (at < 0 || static_cast<std::size_t>(at) + window > ref.size()) continue;
            const double c = correlation(ref, static_cast<std::size_t>(at), piece, 2);
            if (c > found.second) found = {d, c};
        }
        return found;
    };
    long offset = 0;
    double worst = 0.0;
    int windows = 0;
    int dropouts = 0;
    int zero_runs = 0;
    std::size_t longest_zeros = 0;
    int slips = 0;
    int unplaced = 0;
    int compared = 0;
    for (std::size_t w = 0; w + window <= length; w += window) {
        ++windows;
        const float* r = &rec[start + w];
        std::size_t run = 0;
        bool dropped = false;
        // Zeros count where the reference sounds (at the last offset): a rest is no dropout.
        const long here = static_cast<long>(best + w) + offset;
        for (std::size_t i = 0; i < window; ++i) {
            const long at = here + static_cast<long>(i);
            const bool sounding = at >= 0 && static_cast<std::size_t>(at) < ref.size() &&
                                  std::fabs(ref[static_cast<std::size_t>(at)]) > 1e-4f;
            run = r[i] == 0.0f && sounding ? run + 1 : 0;
            if (run == 16) ++zero_runs;
            longest_zeros = std::max(longest_zeros, run);
            dropped = dropped || run >= 16;
        }
        if (dropped) {
            ++dropouts;
            continue;
        }
        const std::vector<float> piece(r, r + window);
        auto [best_offset, best_local] = place(piece, w, offset - slip, offset + slip, 1);
        if (best_local < 0.9) {
            const long half = static_cast<long>(period / 2);
            const auto coarse_found = place(piece, w, offset - half, offset + half, 4);
            const auto fine = place(piece, w, coarse_found.first - 4, coarse_found.first + 4, 1);
            if (fine.second > best_local) std::tie(best_offset, best_local) = fine;
        }
        const bool moved = best_offset != offset;
        offset = best_offset;
        if (best_local < 0.9) {
            ++unplaced;
            continue;
        }
        if (moved && w > 0) {
            ++slips;
            continue;
        }
        const double a = rms_db(&ref[static_cast<std::size_t>(static_cast<long>(best + w) + offset)], window);
        const double b = rms_db(r, window);
        if (a < quiet_db && b < quiet_db) continue;
        worst = std::max(worst, std::fabs(a - b));
        ++compared;
    }
    const bool spoiled = dropouts > 0 || slips > 0;
    char spoil[200];
    std::snprintf(spoil, sizeof spoil, "%d windows with dropouts (%d zero runs, longest %zu frames), %d slipped, %d unplaced",
                  dropouts, zero_runs, longest_zeros, slips, unplaced);
    const std::vector<double> ra = band_levels(&ref[best], length);
    const std::vector<double> rb = band_levels(&rec[start], length);
    const double top = *std::max_element(ra.begin(), ra.end());
    double band_worst = 0.0;
    double band_mean = 0.0;
    int counted = 0;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        if (ra[i] < top - 40.0) continue;  // bands the reference barely has
        const double d = std::fabs(ra[i] - rb[i]);
        band_worst = std::max(band_worst, d);
        band_mean += d;
        ++counted;
    }
    band_mean /= std::max(counted, 1);
    // A clean recording holds when everything agrees. In a spoiled one only its clean windows
    // can tell: a level off in one of them is the program's, and so is a window that fits
    // nowhere, beyond one for each dropout or slip (a window may hold a jump). The first
    // second's correlation and the spectrum are taken over dropouts and slips alike: they
    // count only for a clean recording.
    const bool matches = !spoiled && best_c > 0.9 && compared > 0 && worst <= window_limit_db && unplaced == 0 &&
                         band_mean <= 2.0 && band_worst <= 6.0;
    const bool differs_when_spoiled = (compared > 0 && worst > window_limit_db) || unplaced > dropouts + slips;
    const char* verdict = matches ? "matches" : spoiled && !differs_when_spoiled ? "spoiled" : "differs";
    std::printf("%s: correlation %.4f at lag %ld, %d of %d windows compared, worst window %.2f dB, bands mean %.2f dB "
                "worst %.2f dB; %s -> %s\n",
                mode.c_str(), best_c, static_cast<long>(best) - static_cast<long>(search_from), compared, windows, worst,
                band_mean, band_worst, spoil, verdict);
    if (spoiled && !differs_when_spoiled) return 3;
    if (mode == "not-rig") return matches ? 1 : 0;
    return matches ? 0 : 1;
}
