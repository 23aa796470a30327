#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/dsp/prepared_fft.hpp"

namespace tv::fx {

// Mono convolution with a long impulse response and no added latency. The first
// Q = min(P, 64) taps run as a direct FIR; taps Q .. 8Q - 1 in partitions of Q
// and taps 8Q.. in partitions of 8Q run as uniformly partitioned overlap-save
// FFT tails, each one block of its own size late, so they line up exactly.
// Short partitions near the start keep the FIR short, long ones further out
// keep the multiply-accumulate over partitions small; the work per sample does
// not grow with the block size.
// Construction allocates everything; process() and reset() never allocate.
class Convolver {
public:
    // Block size P is the next power of two of the request clamped to 16..4096;
    // the response may have any length, even 0.
    Convolver(std::span<const float> impulse_response, std::size_t requested_block);

    // Replaces each sample by its convolution output. Calls may split the signal
    // anywhere.
    void process(std::span<float> samples) noexcept;
    // Clears all signal state; the response stays loaded.
    void reset() noexcept;

    std::size_t block_size() const { return block_size_; }
    std::size_t ir_len() const { return ir_len_; }
    // The taps after the first P, in blocks of P (however the tails group them).
    std::size_t partition_count() const { return partition_count_; }

private:
    // Floats aligned to a cache line, so that spectrum chunks never straddle one.
    class AlignedFloats {
    public:
        void assign(std::size_t n) { store_.assign(n + 16, 0.0f); }
        float* data() {
            const auto at = reinterpret_cast<std::uintptr_t>(store_.data());
            return store_.data() + ((64 - at % 64) % 64) / sizeof(float);
        }
        void clear() { std::fill(store_.begin(), store_.end(), 0.0f); }

    private:
        std::vector<float> store_;
    };

    // Uniformly partitioned taps start .. start + count * size - 1, one block of
    // `size` late. Spectra are kept in chunks of 16 bins (16 real parts, then 16
    // imaginary parts; bin 0's imaginary slot holds the real bin `size`), laid out
    // chunk by chunk so that the multiply-accumulate over partitions reads on.
    struct Tail {
        Tail(std::span<const float> ir, std::size_t start, std::size_t block);
        void block_step(const float* window) noexcept;
        void reset() noexcept;

        std::size_t size;
        std::size_t count;
        std::size_t slots;  // max(count, 1) input spectra, a ring
        PreparedRealFft fft;
        AlignedFloats partitions;  // [chunk][partition][32]
        AlignedFloats inputs;      // [chunk][slot][32]
        std::vector<float> work_re;
        std::vector<float> work_im;
        std::vector<float> out;  // the output for the block being played
        std::size_t newest = 0;
    };

    std::size_t block_size_;
    std::size_t head_len_;  // Q, the taps of the direct FIR and the near partitions' size
    std::size_t ir_len_;
    std::size_t partition_count_;

    std::vector<float> head_;
    // The previous Q input samples, then the current ones as they arrive, in time
    // order: the FIR of a run of outputs reads it directly, and at a block's end
    // it is the overlap-save input of the near tail. far_line_ is the same for
    // blocks of 8Q.
    std::vector<float> line_;
    std::vector<float> far_line_;
    Tail near_;  // taps Q .. 8Q - 1
    Tail far_;   // taps 8Q ..
    std::size_t block_pos_ = 0;
    std::size_t far_pos_ = 0;
};

}  // namespace tv::fx
