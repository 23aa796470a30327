#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fx/dsp/prepared_fft.hpp"

namespace tv::fx {

// Mono convolution with a long impulse response and no added latency: the first
// block of taps runs as a direct FIR, the rest as a uniformly partitioned
// overlap-save FFT tail that is one block late and so lines up exactly.
// Construction allocates everything; process() and reset() never allocate.
class Convolver {
public:
    // Block size P is the next power of two of the request clamped to 16..4096;
    // the transform is 2P points. The response may have any length, even 0.
    Convolver(std::span<const float> impulse_response, std::size_t requested_block);

    // Replaces each sample by its convolution output. Calls may split the signal
    // anywhere.
    void process(std::span<float> samples) noexcept;
    // Clears all signal state; the response stays loaded.
    void reset() noexcept;

    std::size_t block_size() const { return block_size_; }
    std::size_t ir_len() const { return ir_len_; }
    std::size_t partition_count() const { return partition_count_; }

private:
    void block_step() noexcept;
    float* spectrum(std::vector<float>& store, std::size_t index) { return store.data() + index * spectrum_len_; }

    std::size_t block_size_;
    std::size_t spectrum_len_;  // 2(P + 1): real parts of bins 0..P, then imaginary parts
    std::size_t ir_len_;
    std::size_t partition_count_;
    PreparedFft fft_;

    std::vector<float> head_;  // taps 0..P-1
    // The previous block of input, then the current one as it arrives, in time
    // order: the FIR of a run of outputs reads it directly, and at the block's
    // end it is the overlap-save input of the transform.
    std::vector<float> line_;
    std::vector<float> partitions_;     // partition_count_ spectra
    std::vector<float> input_spectra_;  // max(partition_count_, 1) spectra, a ring
    std::vector<float> acc_re_;
    std::vector<float> acc_im_;
    std::vector<float> fft_re_;
    std::vector<float> fft_im_;
    std::vector<float> tail_out_;

    std::size_t spectra_pos_ = 0;
    std::size_t block_pos_ = 0;
};

}  // namespace tv::fx
