#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tv::fx {

enum class WavSampleFormat : std::uint8_t { Int, Float };

// What the "fmt " chunk declares. For an extensible file a non-zero valid-bits
// field has replaced the container's bits per sample.
struct WavSpec {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
    WavSampleFormat sample_format = WavSampleFormat::Int;
};

// The reader's error, carried as the text the user eventually reads.
struct WavReadError {
    std::string message;
};

// Reads a RIFF WAVE file: the header up to the "data" chunk on open, then the
// samples one at a time in file order. Opens the file read only; the file is
// closed when the reader is destroyed.
class WavReader {
public:
    static Result<WavReader, WavReadError> open(const std::string& path);

    WavReader(WavReader&& other) noexcept;
    WavReader& operator=(WavReader&& other) noexcept;
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;
    ~WavReader();

    const WavSpec& spec() const { return spec_; }
    // Bytes each sample occupies in the file (block align / channels).
    std::uint16_t bytes_per_sample() const { return bytes_per_sample_; }
    // Samples the data chunk declares; the file may hold fewer.
    std::uint32_t declared_samples() const { return declared_samples_; }
    bool finished() const { return samples_read_ >= declared_samples_; }

    // Next integer sample as a signed value of its bit depth (8-bit samples are
    // stored unsigned and come back shifted down by 128).
    Result<std::int32_t, WavReadError> read_int_sample();
    Result<float, WavReadError> read_float_sample();

private:
    WavReader() = default;

    Result<void, WavReadError> read_exact(std::uint8_t* out, std::size_t count);
    Result<void, WavReadError> skip(std::uint64_t count);
    Result<void, WavReadError> read_header();
    Result<void, WavReadError> read_fmt_chunk(std::uint32_t chunk_len);
    Result<std::uint16_t, WavReadError> read_u16();
    Result<std::uint32_t, WavReadError> read_u32();
    void close();

    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_pos_ = 0;
    std::size_t buffer_len_ = 0;

    WavSpec spec_{};
    std::uint16_t bytes_per_sample_ = 0;
    std::uint32_t declared_samples_ = 0;
    std::uint32_t samples_read_ = 0;
};

}  // namespace tv::fx
