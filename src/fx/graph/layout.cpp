/*
 * Computes how much memory a node's kernel needs and in what shape, with failures returned as
 * LayoutError. Echo, modulation and phaser sizes come from short formulas, while studio kinds with
 * histories or analysis buffers go to their own planners, whose results travel in the variant of
 * StudioLayout. studio_history_storage later turns that layout into bytes and allocation counts,
 * so the alternative stored for a kind must be the one read back for it.
 */
#include "fx/graph/layout.hpp"

#include "fx/modulation/stereo_detune.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "fx/time/pattern_delay.hpp"
#include "fx/time/stereo_delay.hpp"
#include "fx/modulation/flanger.hpp"
#include "fx/modulation/rotary_speaker.hpp"

namespace tv::fx {

namespace {

// Both limits are inclusive; NaN and infinities are refused.
bool rate_in_range(float fs) { return std::isfinite(fs) && fs >= 8000.0f && fs <= 384000.0f; }

// The builtin reports a wrapped product, which would otherwise pass on as a size far too small for
// its buffer.
Result<std::size_t, LayoutError> mul(std::size_t a, std::size_t b) {
    std::size_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return tv::unexpected(LayoutError::CapacityOverflow);
    return out;
}

Result<std::size_t, LayoutError> add(std::size_t a, std::size_t b) {
    std::size_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return tv::unexpected(LayoutError::CapacityOverflow);
    return out;
}

}  // namespace

// Low inputs are raised, not refused. 500 ms at 48000 Hz gives 24000 frames, a history of 24004
// samples, 96016 bytes per channel and 192032 in total.
Result<EchoLayout, LayoutError> echo_layout(float capacity_ms, float sample_rate) {
    const float planning_rate = std::max(sample_rate, 1000.0f);
    // Computed in single precision, as the planning rate is.
    const float frames_f = std::ceil(std::max(capacity_ms, 1.0f) * planning_rate / 1000.0f);
    const std::size_t frames = saturate_count(static_cast<double>(frames_f));
    // The floor applies after rounding up: 1 ms at 1000 Hz is one frame, which becomes 12 and a
    // history of 16 samples.
    const std::size_t n = std::max<std::size_t>(frames, 12);
    auto length = add(n, 4);
    if (!length) return tv::unexpected(length.error());
    // Eight is four bytes per sample times two channels. Once this product is known to fit, the
    // smaller length times 4 below cannot wrap.
    auto both = mul(*length, 8);
    if (!both) return tv::unexpected(both.error());
    EchoLayout out;
    out.history_length = *length;
    out.bytes_per_channel = *length * 4;
    out.bytes_total = *both;
    out.planning_sample_rate = planning_rate;
    return out;
}

Result<ModulationLayout, LayoutError> modulation_layout(float sample_rate) {
    if (!rate_in_range(sample_rate)) return tv::unexpected(LayoutError::InvalidShape);
    // Sixty milliseconds of samples rounded up, plus 8: 2654 at 44100 Hz and 2888 at 48000 Hz. The
    // rate check above keeps the cast to an integer in range.
    const double l = std::ceil(static_cast<double>(sample_rate) * 60.0 / 1000.0) + 8.0;
    const std::size_t length = static_cast<std::size_t>(l);
    auto both = mul(length, 8);
    if (!both) return tv::unexpected(both.error());
    return ModulationLayout{length, length * 4};
}

// Two and twelve stages are both accepted. The size is that of a single array with four bytes per
// stage, so 6 stages give 24 bytes.
Result<PhaserLayout, LayoutError> phaser_layout(std::uint32_t stages, float sample_rate) {
    if (!rate_in_range(sample_rate) || stages < 2 || stages > 12) {
        return tv::unexpected(LayoutError::InvalidShape);
    }
    return PhaserLayout{stages, std::size_t{4} * stages};
}

Result<StorageSize, LayoutError> prepared_fft_storage_size(std::size_t n) {
    // Tested before the shape, so a huge size reports overflow even when it is not a power of two.
    if (n >= (std::size_t{1} << 59)) return tv::unexpected(LayoutError::CapacityOverflow);
    // n & (n - 1) clears the lowest set bit and leaves zero for a power of two: 8 & 7 is 0, but 12
    // & 11 is 8. Zero is let through and ends as 24 bytes in 2 allocations.
    if (n != 0 && (n & (n - 1)) != 0) return tv::unexpected(LayoutError::InvalidShape);
    const std::size_t c = n > 0 ? n - 1 : 0;
    const std::size_t s = c;
    // Bit-reversal swaps (i, r) with i < r: every index that is not its own
    // reversal pairs with exactly one other.
    std::size_t w = 0;
    if (n > 1) {
        // Trailing zeros give log2 of n. An index equal to its own reversal is fixed by half its
        // bits, rounded up, so n = 8 has 2^2 = 4 of them (0, 2, 5, 7). The other four form w = 2
        // swaps, 1 with 4 and 3 with 6.
        const unsigned bits = static_cast<unsigned>(__builtin_ctzll(n));
        const std::size_t palindromes = std::size_t{1} << ((bits + 1) / 2);
        w = (n - palindromes) / 2;
    }
    // 28 N + 2 (4 N rounded down to 8) + 24 + 4 (c + s) + 8 w; n < 2^59 keeps it in range.
    const std::size_t bytes = 28 * n + 2 * ((4 * n) & ~std::size_t{7}) + 24 + 4 * (c + s) + 8 * w;
    // Empty tables are not counted as allocations. For n = 8 the bytes are 224 + 64 + 24 + 56 + 16
    // = 384 in 2 + 4 + 1 + 1 + 1 = 9 allocations; for n = 1 they are 52 in 6.
    const std::size_t allocations =
        2 + (n > 0 ? 4 : 0) + (c > 0 ? 1 : 0) + (s > 0 ? 1 : 0) + (w > 0 ? 1 : 0);
    return StorageSize{bytes, allocations};
}

Result<StorageSize, LayoutError> expander_lookahead_storage(std::uint8_t mode) {
    static constexpr std::size_t frames[] = {0, 96, 240, 480};
    // Must come before the table lookup, which mode indexes directly. Mode 2 then gives 240 * 16 =
    // 3840 bytes in one block.
    if (mode > 3) return tv::unexpected(LayoutError::InvalidShape);
    return StorageSize{frames[mode] * 16, frames[mode] > 0 ? std::size_t{1} : std::size_t{0}};
}

Result<StudioLayout, LayoutError> plan_node_storage(const NodeKind& kind, float sample_rate) {
    const std::optional<StudioEffectKind> studio = studio_effect_kind(kind.id);
    if (!studio) return tv::unexpected(LayoutError::InvalidShape);
    StudioLayout layout;
    layout.kind = *studio;
    layout.mode = studio_mode_value(kind);
    layout.sample_rate = sample_rate;
    using S = StudioEffectKind;
    switch (*studio) {
        // These kinds leave data at monostate, and the sample rate is stored without a range check
        // here.
        case S::DeEsser:
        case S::TransientShaper:
        case S::StereoMotion:
        case S::Saturation:
        case S::HarmonicDrive:
        case S::Octave:
        case S::HarmonicTremolo:
        case S::EnvelopeFilter:
        case S::Limiter:
        case S::DynamicEq:
        case S::Multiband:
        case S::StereoPhaser:
            return layout;
        case S::Expander:
            // Checks the mode but stores no size; studio_history_storage derives the lookahead
            // line from the mode again.
            if (layout.mode > 3) return tv::unexpected(LayoutError::InvalidShape);
            return layout;
        case S::Resonance:
            layout.data = resonance_layout(sample_rate);
            return layout;
        case S::StereoDelay:
        // Both planners fill the HistoryLayout alternative, which is what studio_history_storage
        // looks for under these kinds.
        case S::PatternDelay: {
            auto histories = *studio == S::StereoDelay ? plan_long_delay_storage(sample_rate)
                                                       : plan_pattern_delay_storage(sample_rate);
            if (!histories) return tv::unexpected(histories.error());
            layout.data = *histories;
            return layout;
        }
        case S::Flanger:
        case S::RotarySpeaker: {
            const double fs = static_cast<double>(sample_rate);
            auto histories = *studio == S::Flanger ? flanger_history_layout(fs) : rotary_speaker_history_layout(fs);
            if (!histories) return tv::unexpected(histories.error());
            layout.data = *histories;
            return layout;
        }
        case S::Room:
        case S::AcousticRoom: {
            auto room = plan_room_storage(sample_rate);
            if (!room) return tv::unexpected(room.error());
            layout.data = *room;
            return layout;
        }
        case S::StereoDetune: {
            auto histories = plan_detune_storage(sample_rate);
            if (!histories) return tv::unexpected(histories.error());
            layout.data = *histories;
            return layout;
        }
        case S::StereoChorus: {
            auto chorus = plan_chorus_storage(sample_rate);
            if (!chorus) return tv::unexpected(chorus.error());
            layout.data = *chorus;
            return layout;
        }
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; a
    // value outside the listed cases ends here.
    return tv::unexpected(LayoutError::InvalidShape);
}

// get_if returns null when data holds another alternative than the kind calls for, so a mismatched
// layout yields InvalidShape instead of an exception.
Result<StorageSize, LayoutError> studio_history_storage(const StudioLayout& layout) {
    using S = StudioEffectKind;
    switch (layout.kind) {
        case S::StereoDelay:
        case S::PatternDelay:
        case S::Flanger:
        case S::StereoDetune:
            if (const auto* h = std::get_if<HistoryLayout>(&layout.data)) return h->storage;
            return tv::unexpected(LayoutError::InvalidShape);
        case S::Expander:
            return expander_lookahead_storage(layout.mode);
        case S::Resonance: {
            const auto* r = std::get_if<ResonanceLayout>(&layout.data);
            if (r == nullptr) return tv::unexpected(LayoutError::InvalidShape);
            // The array and the FFT share one transform_size, so a size that is not a power of two
            // is refused by the second call.
            auto spectrum = array_storage(r->transform_size, 16, 1);
            if (!spectrum) return spectrum;
            auto fft = prepared_fft_storage_size(r->transform_size);
            if (!fft) return fft;
            return spectrum->checked_add(*fft);
        }
        case S::RotarySpeaker: {
            // The speaker builds the layout's four histories twice: the audio
            // bands of both channels and the positions of both rotors.
            const auto* h = std::get_if<HistoryLayout>(&layout.data);
            if (h == nullptr) return tv::unexpected(LayoutError::InvalidShape);
            return h->storage.checked_add(h->storage);
        }
        case S::Room:
        case S::AcousticRoom:
            if (const auto* r = std::get_if<RoomLayout>(&layout.data)) return r->storage();
            return tv::unexpected(LayoutError::InvalidShape);
        case S::StereoChorus:
            if (const auto* c = std::get_if<ChorusLayout>(&layout.data)) return c->storage();
            return tv::unexpected(LayoutError::InvalidShape);
        // Having nothing beyond the state record is a valid answer here, so the result is zero and
        // not an error.
        default:
            return StorageSize{};
    }
}

// Studio ids are tried first, since their enum value is the tag itself. An id found neither there
// nor in the switch keeps Passthrough.
std::uint8_t processor_tag_for(NodeKindId id) {
    if (auto studio = studio_effect_kind(id)) return static_cast<std::uint8_t>(*studio);
    ProcessorTag tag = ProcessorTag::Passthrough;
    switch (id) {
        case NodeKindId::Biquad: tag = ProcessorTag::Biquad; break;
        case NodeKindId::Echo: tag = ProcessorTag::Echo; break;
        case NodeKindId::PlateReverb: tag = ProcessorTag::PlateReverb; break;
        case NodeKindId::StereoBus: tag = ProcessorTag::StereoBus; break;
        case NodeKindId::Dynamics: tag = ProcessorTag::Dynamics; break;
        case NodeKindId::Compressor: tag = ProcessorTag::Compressor; break;
        case NodeKindId::Drive: tag = ProcessorTag::Drive; break;
        case NodeKindId::Modulation: tag = ProcessorTag::Modulation; break;
        case NodeKindId::Phaser: tag = ProcessorTag::Phaser; break;
        default: break;
    }
    return static_cast<std::uint8_t>(tag);
}

}  // namespace tv::fx
