/*
 * Builds WAVE files in memory, from the bottom up. The put_ functions append little-endian numbers
 * and tags to a byte vector, the fmt and sample functions use them to make chunk bodies, and
 * riff() wraps the bodies in headers. Sizes and derived fields are worked out from the contents
 * unless a caller overrides them, which is how a file can be made to contradict itself.
 * float_wav() goes through the whole path for a plain file, and write_file() puts the bytes on
 * disk.
 */
#pragma once

// Builds RIFF WAVE files byte by byte, so tests can make well-formed and
// deliberately broken files without any outside tool.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tv::test::wav {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF wants, whatever the host's byte order: 0x1234 becomes 34 12.
inline void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters, so the tag must have at least four; short ids are padded with
// spaces, as in "fmt ".
inline void put_tag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Chunk {
    std::string id;
    Bytes body;
    std::optional<std::uint32_t> declared_len = std::nullopt;  // a length other than the body's
    bool pad = true;                            // add the zero pad byte after an odd body
};

// Each chunk is written as id, length, body and pad. The tags can be swapped to make a file with a
// wrong header.
inline Bytes riff(std::initializer_list<Chunk> chunks, const char* riff_tag = "RIFF", const char* wave_tag = "WAVE") {
    Bytes inner;
    put_tag(inner, wave_tag);
    for (const auto& c : chunks) {
        put_tag(inner, c.id.c_str());
        // A declared length changes only this field; the body is still written whole, so the two
        // can disagree.
        put_u32(inner, c.declared_len.value_or(static_cast<std::uint32_t>(c.body.size())));
        append(inner, c.body);
        // The pad byte is left out of the chunk's own length but counts in the RIFF size: a 3-byte
        // body declares 3 and takes up 4.
        if (c.pad && c.body.size() % 2 == 1) inner.push_back(0);
    }
    Bytes out;
    put_tag(out, riff_tag);
    // The size covers the WAVE tag and the chunks, not the 8 bytes before them: one chunk with a
    // 2-byte body gives 4 + 8 + 2 = 14.
    put_u32(out, static_cast<std::uint32_t>(inner.size()));
    append(out, inner);
    return out;
}

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

struct Fmt {
    std::uint16_t tag = kPcm;
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    std::uint16_t container_bytes = 0;            // 0: bits / 8
    std::optional<std::uint32_t> byte_rate = std::nullopt;    // default: block_align * rate
    std::optional<std::uint16_t> block_align = std::nullopt;  // default: container_bytes * channels
};

// The first 16 bytes every fmt chunk starts with.
inline Bytes fmt16(const Fmt& f) {
    // With the defaults, 16 bits give a 2-byte container, an align of 2 and a byte rate of 96000.
    // An overridden align also feeds the default byte rate.
    const std::uint16_t container = f.container_bytes != 0 ? f.container_bytes : static_cast<std::uint16_t>(f.bits / 8);
    const std::uint16_t align = f.block_align.value_or(static_cast<std::uint16_t>(container * f.channels));
    Bytes b;
    put_u16(b, f.tag);
    put_u16(b, f.channels);
    put_u32(b, f.rate);
    put_u32(b, f.byte_rate.value_or(static_cast<std::uint32_t>(align) * f.rate));
    put_u16(b, align);
    put_u16(b, f.bits);
    return b;
}

// WAVEFORMATEX: 16 bytes plus cbSize.
inline Bytes fmt18(const Fmt& f, std::uint16_t cb_size = 0) {
    Bytes b = fmt16(f);
    put_u16(b, cb_size);
    return b;
}

enum class SubFormat { Pcm, Float, Other };

// WAVE_FORMAT_EXTENSIBLE: 40 bytes. f.bits is the container's bits per sample.
inline Bytes fmt_ext(Fmt f, std::uint16_t valid_bits, SubFormat sub, std::uint16_t cb_size = 22) {
    // The tag is replaced in a local copy, so the caller's Fmt keeps its own.
    f.tag = kExtensible;
    Bytes b = fmt18(f, cb_size);
    put_u16(b, valid_bits);
    put_u32(b, 0x4);  // channel mask: front centre
    // The first GUID byte repeats the plain format tag, 1 for PCM and 3 for float; Other writes 2
    // to give a sub-format that is neither.
    const std::uint8_t code = sub == SubFormat::Pcm ? 1 : sub == SubFormat::Float ? 3 : 2;
    const std::uint8_t guid[16] = {code, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guid, guid + 16);
    return b;
}

inline Bytes u8_samples(std::initializer_list<std::uint8_t> v) { return Bytes(v); }

inline Bytes i16_samples(std::initializer_list<std::int16_t> v) {
    Bytes b;
    for (auto s : v) put_u16(b, static_cast<std::uint16_t>(s));
    return b;
}

inline Bytes i24_samples(std::initializer_list<std::int32_t> v) {
    Bytes b;
    for (auto s : v) {
        const auto u = static_cast<std::uint32_t>(s);
        // The low three bytes of the two's complement value, so -2 becomes FE FF FF.
        for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return b;
}

// The wide element type takes signed values and full unsigned patterns alike; the cast keeps the
// low 32 bits, so -1 and 0xFFFFFFFF give the same bytes.
inline Bytes i32_samples(std::initializer_list<std::int64_t> v) {
    Bytes b;
    for (auto s : v) put_u32(b, static_cast<std::uint32_t>(s));
    return b;
}

// 24-bit samples left-justified in 4-byte containers, as writers store them;
// `filler` lands in the unused low byte.
inline Bytes i24_in_4_samples(std::initializer_list<std::int32_t> v, std::uint8_t filler = 0) {
    Bytes b;
    // The sample moves up one byte: 0x123456 with filler 0 is stored as 00 56 34 12.
    for (auto s : v) put_u32(b, (static_cast<std::uint32_t>(s) << 8) | filler);
    return b;
}

inline Bytes f32_samples(std::initializer_list<float> v) {
    Bytes b;
    for (float s : v) {
        std::uint32_t u;
        // Copies the float's bit pattern, not its value: 1.0f is 0x3F800000 and is stored as 00 00
        // 80 3F.
        std::memcpy(&u, &s, 4);
        put_u32(b, u);
    }
    return b;
}

// A whole 32-bit float file; channels are interleaved frame by frame.
inline Bytes float_wav(std::uint32_t rate, const std::vector<std::vector<float>>& channels) {
    Bytes data;
    // The first channel sets the frame count, so the others must be at least as long.
    const std::size_t frames = channels.empty() ? 0 : channels.front().size();
    for (std::size_t i = 0; i < frames; ++i) {
        for (const auto& c : channels) {
            std::uint32_t u;
            std::memcpy(&u, &c[i], 4);
            put_u32(data, u);
        }
    }
    Fmt f;
    f.tag = kFloat;
    f.channels = static_cast<std::uint16_t>(channels.size());
    f.rate = rate;
    f.bits = 32;
    return riff({Chunk{"fmt ", fmt16(f)}, Chunk{"data", data}});
}

// Replaces what the file held before; binary mode keeps the bytes from being translated.
inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tv::test::wav
