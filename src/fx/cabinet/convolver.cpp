#include "fx/cabinet/convolver.hpp"

#include <algorithm>
#include <bit>

#include "fx/dsp/simd_level.hpp"

namespace tv::fx {

namespace {

constexpr std::size_t kMinBlock = 16;
constexpr std::size_t kMaxBlock = 4096;

std::size_t block_size_for(std::size_t requested) {
    return std::bit_ceil(std::clamp(requested, kMinBlock, kMaxBlock));
}

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = float __attribute__((vector_size(32)));
using V8u = float __attribute__((vector_size(32), aligned(4)));

[[gnu::always_inline]] inline V8 load8(const float* p) { return *reinterpret_cast<const V8u*>(p); }
[[gnu::always_inline]] inline void store8(float* p, V8 v) { *reinterpret_cast<V8u*>(p) = v; }
[[gnu::always_inline]] inline V8 splat8(float v) { return V8{v, v, v, v, v, v, v, v}; }

// The head FIR over a run of outputs: out[j] starts from the tail's sample and
// adds x[j - i] h[i] for i = 0, 1, ... in turn, exactly as a sample-by-sample FIR
// does, so every path gives the same bits. Runs of 64 (then 32) outputs stay in
// registers over all taps, enough independent sums to hide the adds' latency.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void fir_lanes(float* __restrict out, const float* __restrict x,
                                             const float* __restrict h, std::size_t taps) {
    constexpr std::size_t kVectors = Lanes / 8;
    V8 a[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) a[v] = load8(out + 8 * v);
    for (std::size_t i = 0; i < taps; ++i) {
        const V8 hi = splat8(h[i]);
        const float* const xi = x - i;
        for (std::size_t v = 0; v < kVectors; ++v) a[v] += load8(xi + 8 * v) * hi;
    }
    for (std::size_t v = 0; v < kVectors; ++v) store8(out + 8 * v, a[v]);
}

[[gnu::always_inline]] inline void fir_run(float* __restrict out, const float* __restrict x,
                                           const float* __restrict h, std::size_t taps, std::size_t n) {
    std::size_t j = 0;
    for (; j + 64 <= n; j += 64) fir_lanes<64>(out + j, x + j, h, taps);
    for (; j + 32 <= n; j += 32) fir_lanes<32>(out + j, x + j, h, taps);
    for (; j + 8 <= n; j += 8) {
        V8 a = load8(out + j);
        for (std::size_t i = 0; i < taps; ++i) a += load8(x + j - i) * splat8(h[i]);
        store8(out + j, a);
    }
    for (; j < n; ++j) {
        float a = out[j];
        for (std::size_t i = 0; i < taps; ++i) a += x[j - i] * h[i];
        out[j] = a;
    }
}

constexpr std::size_t kChunk = 16;        // bins per spectrum chunk
constexpr std::size_t kChunkFloats = 32;  // their real parts, then imaginary parts

// acc = sum over partitions w of X(w blocks before the newest) H(w) for bins
// 0..size, both in chunk layout ([chunk][ring slot or partition][32]); the ring
// runs backwards in time, so the input of partition w is in slot newest + w
// (wrapping) and both streams are read forwards. Each chunk's sixteen bins stay
// in registers over all partitions, summed in order; bin 0 and bin `size`
// (packed into one slot) are real and summed apart.
[[gnu::always_inline]] inline void mac_run(float* __restrict acc_re, float* __restrict acc_im,
                                           const float* __restrict inputs, std::size_t slots, std::size_t newest,
                                           const float* __restrict parts, std::size_t count, std::size_t size) {
    const std::size_t first = std::min(count, slots - newest);  // slots newest .. slots - 1
    for (std::size_t c = 0; c < size / kChunk; ++c) {
        V8 r0{}, r1{}, i0{}, i1{};
        const float* h = parts + c * count * kChunkFloats;
        auto run = [&](const float* x, std::size_t steps) {
            for (std::size_t w = 0; w < steps; ++w, x += kChunkFloats, h += kChunkFloats) {
                const V8 xr0 = load8(x), xr1 = load8(x + 8), xi0 = load8(x + 16), xi1 = load8(x + 24);
                const V8 hr0 = load8(h), hr1 = load8(h + 8), hi0 = load8(h + 16), hi1 = load8(h + 24);
                r0 += xr0 * hr0 - xi0 * hi0;
                i0 += hr0 * xi0 + xr0 * hi0;
                r1 += xr1 * hr1 - xi1 * hi1;
                i1 += hr1 * xi1 + xr1 * hi1;
            }
        };
        const float* const row = inputs + c * slots * kChunkFloats;
        run(row + newest * kChunkFloats, first);
        run(row, count - first);
        store8(acc_re + c * kChunk, r0);
        store8(acc_re + c * kChunk + 8, r1);
        store8(acc_im + c * kChunk, i0);
        store8(acc_im + c * kChunk + 8, i1);
    }
    float dc = 0.0f;
    float top = 0.0f;
    for (std::size_t w = 0; w < count; ++w) {
        const std::size_t slot = w < first ? newest + w : newest + w - slots;
        const float* const x = inputs + slot * kChunkFloats;
        const float* const h = parts + w * kChunkFloats;
        dc += x[0] * h[0];
        top += x[16] * h[16];
    }
    acc_re[0] = dc;
    acc_im[0] = 0.0f;
    acc_re[size] = top;
    acc_im[size] = 0.0f;
}

[[gnu::target("avx2,fma")]] void fir_avx2(float* out, const float* x, const float* h, std::size_t taps,
                                          std::size_t n) {
    fir_run(out, x, h, taps, n);
}
[[gnu::target("sse4.1")]] void fir_sse41(float* out, const float* x, const float* h, std::size_t taps,
                                         std::size_t n) {
    fir_run(out, x, h, taps, n);
}
void fir_scalar(float* out, const float* x, const float* h, std::size_t taps, std::size_t n) {
    fir_run(out, x, h, taps, n);
}

[[gnu::target("avx2,fma")]] void mac_avx2(float* acc_re, float* acc_im, const float* inputs, std::size_t slots,
                                          std::size_t newest, const float* parts, std::size_t count,
                                          std::size_t size) {
    mac_run(acc_re, acc_im, inputs, slots, newest, parts, count, size);
}
[[gnu::target("sse4.1")]] void mac_sse41(float* acc_re, float* acc_im, const float* inputs, std::size_t slots,
                                         std::size_t newest, const float* parts, std::size_t count,
                                         std::size_t size) {
    mac_run(acc_re, acc_im, inputs, slots, newest, parts, count, size);
}
void mac_scalar(float* acc_re, float* acc_im, const float* inputs, std::size_t slots, std::size_t newest,
                const float* parts, std::size_t count, std::size_t size) {
    mac_run(acc_re, acc_im, inputs, slots, newest, parts, count, size);
}

using FirFn = void (*)(float*, const float*, const float*, std::size_t, std::size_t);
using MacFn = void (*)(float*, float*, const float*, std::size_t, std::size_t, const float*, std::size_t,
                       std::size_t);

FirFn fir_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return fir_avx2;
        case SimdLevel::Sse41: return fir_sse41;
        case SimdLevel::Scalar: break;
    }
    return fir_scalar;
}

MacFn mac_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return mac_avx2;
        case SimdLevel::Sse41: return mac_sse41;
        case SimdLevel::Scalar: break;
    }
    return mac_scalar;
}

// A spectrum (bins 0..size in transform order) into chunk layout at `at`,
// consecutive chunks `stride` floats apart.
void store_chunks(const float* re, const float* im, std::size_t size, float* at, std::size_t stride) {
    for (std::size_t c = 0; c < size / kChunk; ++c) {
        std::copy_n(re + c * kChunk, kChunk, at + c * stride);
        std::copy_n(im + c * kChunk, kChunk, at + c * stride + kChunk);
    }
    at[kChunk] = re[size];  // bin 0's imaginary part is zero; its slot carries the top bin
}

constexpr std::size_t kNearBlock = 64;

}  // namespace

Convolver::Tail::Tail(std::span<const float> ir, std::size_t start, std::size_t block)
    : size(block),
      count(ir.size() > start ? (ir.size() - start + block - 1) / block : 0),
      slots(std::max<std::size_t>(count, 1)),
      fft(2 * block),
      work_re(block + 1, 0.0f),
      work_im(block + 1, 0.0f),
      out(block, 0.0f) {
    partitions.assign(size / kChunk * count * kChunkFloats);
    inputs.assign(size / kChunk * slots * kChunkFloats);
    // The inverse transform is unscaled; its 1 / 2size rides on the partitions.
    const float scale = 1.0f / static_cast<float>(2 * size);
    for (std::size_t w = 0; w < count; ++w) {
        const std::size_t from = start + w * size;
        fft.forward(ir.subspan(from, std::min(size, ir.size() - from)), work_re, work_im);
        for (float& v : work_re) v *= scale;
        for (float& v : work_im) v *= scale;
        store_chunks(work_re.data(), work_im.data(), size, partitions.data() + w * kChunkFloats,
                     count * kChunkFloats);
    }
}

void Convolver::Tail::reset() noexcept {
    inputs.clear();
    std::fill(out.begin(), out.end(), 0.0f);
    newest = 0;
}

// `window` is the last 2 size input samples, the newest block last.
void Convolver::Tail::block_step(const float* window) noexcept {
    if (count == 0) return;  // out stays all zeros
    newest = (newest + slots - 1) % slots;
    fft.forward(std::span<const float>(window, 2 * size), work_re, work_im);
    store_chunks(work_re.data(), work_im.data(), size, inputs.data() + newest * kChunkFloats,
                 slots * kChunkFloats);
    // Partition w meets the input block w blocks older than the newest.
    mac_for(active_simd_level())(work_re.data(), work_im.data(), inputs.data(), slots, newest, partitions.data(),
                                 count, size);
    // Overlap-save: the first half wraps around and is discarded.
    fft.inverse(work_re, work_im, out, size);
}

Convolver::Convolver(std::span<const float> impulse_response, std::size_t requested_block)
    : block_size_(block_size_for(requested_block)),
      head_len_(std::min(block_size_, kNearBlock)),
      ir_len_(impulse_response.size()),
      partition_count_((ir_len_ - std::min(ir_len_, block_size_) + block_size_ - 1) / block_size_),
      head_(head_len_, 0.0f),
      line_(2 * head_len_, 0.0f),
      near_(impulse_response.first(std::min(ir_len_, 8 * head_len_)), head_len_, head_len_),
      far_(impulse_response, 8 * head_len_, 8 * head_len_) {
    std::copy_n(impulse_response.begin(), std::min(head_len_, ir_len_), head_.begin());
    if (far_.count != 0) far_line_.assign(2 * far_.size, 0.0f);
    reset();
}

void Convolver::reset() noexcept {
    std::fill(line_.begin(), line_.end(), 0.0f);
    std::fill(far_line_.begin(), far_line_.end(), 0.0f);
    near_.reset();
    far_.reset();
    block_pos_ = 0;
    far_pos_ = 0;
}

void Convolver::process(std::span<float> samples) noexcept {
    const std::size_t q = head_len_;
    const FirFn fir = fir_for(active_simd_level());
    float* const line = line_.data();
    const bool far = far_.count != 0;
    std::size_t done = 0;
    while (done < samples.size()) {
        // A run up to the end of the current near block.
        const std::size_t n = std::min(samples.size() - done, q - block_pos_);
        float* const run = samples.data() + done;
        float* const x = line + q + block_pos_;
        std::copy_n(run, n, x);
        const float* const near_out = near_.out.data() + block_pos_;
        if (far) {
            std::copy_n(run, n, far_line_.data() + far_.size + far_pos_);
            const float* const far_out = far_.out.data() + far_pos_;
            for (std::size_t j = 0; j < n; ++j) run[j] = near_out[j] + far_out[j];
            far_pos_ += n;
        } else {
            std::copy_n(near_out, n, run);
        }
        fir(run, x, head_.data(), q, n);
        done += n;
        block_pos_ += n;
        if (block_pos_ == q) {
            near_.block_step(line);
            std::copy_n(line + q, q, line);
            block_pos_ = 0;
        }
        if (far && far_pos_ == far_.size) {
            far_.block_step(far_line_.data());
            std::copy_n(far_line_.data() + far_.size, far_.size, far_line_.data());
            far_pos_ = 0;
        }
    }
}

}  // namespace tv::fx
