#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/dsp/prepared_fft.hpp"

namespace tv::fx {

// Mono convolution with a long impulse response and no added latency: the first
// taps run as a direct FIR, the rest as uniformly partitioned overlap-save FFT
// tails, each one block of its own size late, so they line up exactly. Taps
// P.. run in partitions of the block size P; for P above 64 the FIR covers only
// the first 64 taps and a tail of 64-sample partitions covers taps 64..P-1,
// which keeps the per-sample work of large blocks below that of small ones. For
// P below 128, taps 8P.. run in partitions of 8P, so that a small block does not
// pay a multiply-accumulate over hundreds of short partitions per block.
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
    // Partitions of P taps after the first P (those of 8P not counted).
    std::size_t partition_count() const { return main_.count; }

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

private:
    // Uniformly partitioned taps start .. start + count * size - 1, one block of
    // `size` late. Spectra are kept in chunks of 16 bins (16 real parts, then 16
    // imaginary parts; bin 0's imaginary slot holds the real bin `size`), laid out
    // chunk by chunk so that the multiply-accumulate over partitions reads on.
    struct Tail {
        Tail(std::span<const float> ir, std::size_t start, std::size_t size);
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
    std::size_t head_len_;  // taps of the direct FIR
    std::size_t ir_len_;

    std::vector<float> head_;
    // The previous block of input, then the current one as it arrives, in time
    // order: the FIR of a run of outputs reads it directly, and at a block's end
    // it holds the overlap-save input of both tails.
    std::vector<float> line_;
    Tail near_;  // taps head_len_ .. P-1 (none when the FIR covers the block)
    Tail main_;  // taps P .. (up to 8P when far_ has partitions)
    Tail far_;   // taps 8P .. in partitions of 8P, for P below 128
    std::vector<float> far_line_;  // as line_, for blocks of 8P
    std::size_t block_pos_ = 0;
    std::size_t far_pos_ = 0;
};

}  // namespace tv::fx
