#include "fx/cabinet/wav_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace tv::fx {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

constexpr const char* kShortRead = "Failed to read enough bytes.";
constexpr const char* kUnsupported = "The wave format of the file is not supported.";
constexpr const char* kTooWide = "The sample has more bits than the destination type.";

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatIeeeFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE, as stored in the file.
constexpr std::uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t kSubtypeIeeeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WavReadError ill_formed(const char* reason) {
    return WavReadError{std::string("Ill-formed WAVE file: ") + reason};
}

WavReadError system_error(int err) { return WavReadError{std::generic_category().message(err)}; }

std::uint16_t le_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

Result<WavReader, WavReadError> WavReader::open(const std::string& path) {
    WavReader reader;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(system_error(errno));
    reader.fd_ = fd;
    reader.buffer_.resize(kBufferBytes);
    if (auto header = reader.read_header(); !header) return unexpected(std::move(header.error()));
    return reader;
}

WavReader::WavReader(WavReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      buffer_pos_(other.buffer_pos_),
      buffer_len_(other.buffer_len_),
      spec_(other.spec_),
      bytes_per_sample_(other.bytes_per_sample_),
      declared_samples_(other.declared_samples_),
      samples_read_(other.samples_read_) {}

WavReader& WavReader::operator=(WavReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        buffer_pos_ = other.buffer_pos_;
        buffer_len_ = other.buffer_len_;
        spec_ = other.spec_;
        bytes_per_sample_ = other.bytes_per_sample_;
        declared_samples_ = other.declared_samples_;
        samples_read_ = other.samples_read_;
    }
    return *this;
}

WavReader::~WavReader() { close(); }

void WavReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<void, WavReadError> WavReader::read_exact(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        if (buffer_pos_ == buffer_len_) {
            ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return unexpected(system_error(errno));
            }
            if (got == 0) return unexpected(WavReadError{kShortRead});
            buffer_pos_ = 0;
            buffer_len_ = static_cast<std::size_t>(got);
        }
        std::size_t take = std::min(count, buffer_len_ - buffer_pos_);
        if (out != nullptr) {
            std::memcpy(out, buffer_.data() + buffer_pos_, take);
            out += take;
        }
        buffer_pos_ += take;
        count -= take;
    }
    return {};
}

Result<void, WavReadError> WavReader::skip(std::uint64_t count) {
    // Read through rather than seek, so a chunk that claims to run past the end
    // of the file is noticed here.
    while (count > 0) {
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBufferBytes));
        if (auto r = read_exact(nullptr, step); !r) return r;
        count -= step;
    }
    return {};
}

Result<std::uint16_t, WavReadError> WavReader::read_u16() {
    std::uint8_t b[2];
    if (auto r = read_exact(b, 2); !r) return unexpected(std::move(r.error()));
    return le_u16(b);
}

Result<std::uint32_t, WavReadError> WavReader::read_u32() {
    std::uint8_t b[4];
    if (auto r = read_exact(b, 4); !r) return unexpected(std::move(r.error()));
    return le_u32(b);
}

Result<void, WavReadError> WavReader::read_header() {
    std::uint8_t tag[4];
    if (auto r = read_exact(tag, 4); !r) return r;
    if (std::memcmp(tag, "RIFF", 4) != 0) return unexpected(ill_formed("no RIFF tag found"));
    if (auto r = read_u32(); !r) return unexpected(std::move(r.error()));  // RIFF size: not trusted
    if (auto r = read_exact(tag, 4); !r) return r;
    if (std::memcmp(tag, "WAVE", 4) != 0) return unexpected(ill_formed("no WAVE tag found"));

    bool have_fmt = false;
    for (;;) {
        std::uint8_t id[4];
        if (auto r = read_exact(id, 4); !r) return r;
        auto len = read_u32();
        if (!len) return unexpected(std::move(len.error()));
        const std::uint32_t chunk_len = *len;

        if (std::memcmp(id, "data", 4) == 0) {
            // Chunks after "data" are never looked at.
            if (!have_fmt) return unexpected(ill_formed("missing fmt chunk"));
            const std::uint32_t samples = chunk_len / bytes_per_sample_;
            if (static_cast<std::uint64_t>(samples) * bytes_per_sample_ != chunk_len) {
                return unexpected(ill_formed("data chunk length is not a multiple of sample size"));
            }
            if (samples % spec_.channels != 0) {
                return unexpected(ill_formed("invalid data chunk length"));
            }
            declared_samples_ = samples;
            return {};
        }

        std::uint64_t rest = chunk_len;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (auto r = read_fmt_chunk(chunk_len); !r) return r;
            have_fmt = true;
            rest = 0;  // read_fmt_chunk consumes the whole chunk
        }
        if (auto r = skip(rest); !r) return r;
        // RIFF pads odd-sized chunks with one zero byte. Some writers leave it
        // out; a chunk id never starts with a zero byte, so only a zero is taken.
        if ((chunk_len & 1u) != 0) {
            if (buffer_pos_ == buffer_len_) {
                std::uint8_t probe;
                if (auto r = read_exact(&probe, 1); !r) return r;
                if (probe != 0) --buffer_pos_;  // the byte is still in the buffer
            } else if (buffer_[buffer_pos_] == 0) {
                ++buffer_pos_;
            }
        }
    }
}

Result<void, WavReadError> WavReader::read_fmt_chunk(std::uint32_t chunk_len) {
    if (chunk_len < 16) return unexpected(ill_formed("invalid fmt chunk size"));

    std::uint8_t f[16];
    if (auto r = read_exact(f, 16); !r) return r;
    const std::uint16_t format_tag = le_u16(f);
    const std::uint16_t channels = le_u16(f + 2);
    const std::uint32_t sample_rate = le_u32(f + 4);
    const std::uint32_t bytes_per_second = le_u32(f + 8);
    const std::uint16_t block_align = le_u16(f + 12);
    const std::uint16_t bits_per_sample = le_u16(f + 14);
    std::uint32_t consumed = 16;

    if (channels == 0) return unexpected(ill_formed("file contains zero channels"));

    const std::uint16_t bytes_per_sample = static_cast<std::uint16_t>(block_align / channels);
    // Fewer bits than the container holds is allowed (24 bits in 4 bytes).
    const std::uint32_t container_bits = static_cast<std::uint32_t>(bytes_per_sample) * 8u;
    if (container_bits > 0xFFFFu || bits_per_sample > container_bits) {
        return unexpected(ill_formed("sample bits exceeds size of sample"));
    }
    if (static_cast<std::uint64_t>(block_align) * sample_rate != bytes_per_second) {
        return unexpected(ill_formed("inconsistent fmt chunk"));
    }
    if (bits_per_sample % 8 != 0) return unexpected(ill_formed("bits per sample is not a multiple of 8"));
    if (bits_per_sample == 0) return unexpected(ill_formed("bits per sample is 0"));

    WavSpec spec{channels, sample_rate, bits_per_sample, WavSampleFormat::Int};

    switch (format_tag) {
        case kFormatPcm: {
            if (chunk_len != 16 && chunk_len != 18 && chunk_len != 40) {
                return unexpected(ill_formed("unexpected fmt chunk size"));
            }
            if (chunk_len != 16) {
                // cbSize means nothing for plain PCM; writers fill it with anything.
                if (auto r = read_u16(); !r) return unexpected(std::move(r.error()));
                consumed += 2;
                if (bits_per_sample != 8 && bits_per_sample != 16 && bits_per_sample != 24) {
                    return unexpected(ill_formed("bits per sample is not 8 or 16"));
                }
            }
            break;
        }
        case kFormatIeeeFloat: {
            if (chunk_len != 16 && chunk_len != 18) return unexpected(ill_formed("unexpected fmt chunk size"));
            if (chunk_len == 18) {
                auto cb_size = read_u16();
                if (!cb_size) return unexpected(std::move(cb_size.error()));
                consumed += 2;
                if (*cb_size != 0) return unexpected(ill_formed("unexpected WAVEFORMATEX size"));
            }
            if (bits_per_sample != 32) return unexpected(ill_formed("bits per sample is not 32"));
            spec.sample_format = WavSampleFormat::Float;
            break;
        }
        case kFormatExtensible: {
            if (chunk_len < 40) return unexpected(ill_formed("unexpected fmt chunk size"));
            auto cb_size = read_u16();
            if (!cb_size) return unexpected(std::move(cb_size.error()));
            if (*cb_size != 22) return unexpected(ill_formed("unexpected WAVEFORMATEXTENSIBLE size"));
            // Valid bits, channel mask (unused), sub-format GUID.
            std::uint8_t e[22];
            if (auto r = read_exact(e, 22); !r) return r;
            consumed += 24;
            const std::uint16_t valid_bits = le_u16(e);
            const std::uint8_t* subformat = e + 6;
            if (std::memcmp(subformat, kSubtypePcm, 16) == 0) {
                spec.sample_format = WavSampleFormat::Int;
            } else if (std::memcmp(subformat, kSubtypeIeeeFloat, 16) == 0) {
                spec.sample_format = WavSampleFormat::Float;
            } else {
                return unexpected(WavReadError{kUnsupported});
            }
            // Some writers leave valid bits at 0; the container size stands then.
            if (valid_bits > 0) spec.bits_per_sample = valid_bits;
            break;
        }
        default:
            return unexpected(WavReadError{kUnsupported});
    }

    if (auto r = skip(chunk_len - consumed); !r) return r;
    spec_ = spec;
    bytes_per_sample_ = bytes_per_sample;
    return {};
}

Result<std::int32_t, WavReadError> WavReader::read_int_sample() {
    assert(spec_.sample_format == WavSampleFormat::Int);
    if (finished()) return unexpected(WavReadError{kShortRead});
    const std::uint16_t bytes = bytes_per_sample_;
    const std::uint16_t bits = spec_.bits_per_sample;
    std::uint8_t b[4];
    std::int32_t value = 0;
    if (bytes == 1 && bits == 8) {
        if (auto r = read_exact(b, 1); !r) return unexpected(std::move(r.error()));
        value = static_cast<std::int32_t>(b[0]) - 128;
    } else if (bytes == 2 && bits == 16) {
        if (auto r = read_exact(b, 2); !r) return unexpected(std::move(r.error()));
        value = static_cast<std::int16_t>(le_u16(b));
    } else if (bytes == 3 && bits == 24) {
        if (auto r = read_exact(b, 3); !r) return unexpected(std::move(r.error()));
        // Place the three bytes high and shift back down to sign-extend.
        const std::uint32_t raw = (static_cast<std::uint32_t>(b[0]) << 8) |
                                  (static_cast<std::uint32_t>(b[1]) << 16) |
                                  (static_cast<std::uint32_t>(b[2]) << 24);
        value = std::bit_cast<std::int32_t>(raw) >> 8;
    } else if (bytes == 4 && bits == 24) {
        if (auto r = read_exact(b, 4); !r) return unexpected(std::move(r.error()));
        // Writers left-justify the valid bits: the sample is the high three bytes.
        value = std::bit_cast<std::int32_t>(le_u32(b)) >> 8;
    } else if (bytes == 4 && bits == 32) {
        if (auto r = read_exact(b, 4); !r) return unexpected(std::move(r.error()));
        value = std::bit_cast<std::int32_t>(le_u32(b));
    } else if (bytes > 4) {
        return unexpected(WavReadError{kTooWide});
    } else {
        return unexpected(WavReadError{kUnsupported});
    }
    ++samples_read_;
    return value;
}

Result<float, WavReadError> WavReader::read_float_sample() {
    assert(spec_.sample_format == WavSampleFormat::Float);
    if (finished()) return unexpected(WavReadError{kShortRead});
    const std::uint16_t bytes = bytes_per_sample_;
    if (bytes == 4 && spec_.bits_per_sample == 32) {
        std::uint8_t b[4];
        if (auto r = read_exact(b, 4); !r) return unexpected(std::move(r.error()));
        ++samples_read_;
        return std::bit_cast<float>(le_u32(b));
    }
    if (bytes > 4) return unexpected(WavReadError{kTooWide});
    return unexpected(WavReadError{kUnsupported});
}

}  // namespace tv::fx
