/*
 * Checks the storage arithmetic behind an effect graph against figures worked out by hand: history
 * lengths from times and rates, bytes and allocation counts, transform sizes, and the mapping from
 * node kinds to processor tags and studio effects. The tests keep two failures apart: InvalidShape
 * for arguments a layout does not accept, CapacityOverflow for sizes that do not fit std::size_t.
 * The last test follows the route from a node kind and a rate through plan_node_storage to
 * studio_history_storage and compares the result with the single helpers tested before it.
 */
#include "fx/graph/layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace tv::fx {
namespace {

constexpr std::size_t max_size = std::numeric_limits<std::size_t>::max();

TEST(HistoryLayout, LengthsFromMilliseconds) {
    struct Case {
        double ms;
        double fs;
        std::size_t length;
    };
    // The length is ceil(ms x fs / 1000) + 3: 147 ms at 48000 Hz is 7056 samples, giving 7059.
    // Negative times and NaN count as no time, so they give the minimum of 3 and not an error.
    const Case cases[] = {
        {0.0, 48000.0, 3},
        {-5.0, 48000.0, 3},
        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 3},
        {147.0, 48000.0, 7059},
        {10.0, 44100.0, 444},  // ceil(441) + 3
        {0.01, 48000.0, 4},    // a fraction of a sample still takes one
    };
    for (const Case& c : cases) EXPECT_EQ(*history_length(c.ms, c.fs), c.length) << c.ms;
    // A time too long for std::size_t is an error, not a clamp. Infinity belongs here, unlike NaN
    // in the table above.
    EXPECT_EQ(history_length(1e300, 48000.0).error(), LayoutError::CapacityOverflow);
    EXPECT_EQ(history_length(std::numeric_limits<double>::infinity(), 48000.0).error(), LayoutError::CapacityOverflow);

    // Two delays of zero still take 3 samples of 4 bytes each, with one allocation per line: 2 x
    // 12 = 24 bytes in 2 allocations.
    const std::array<double, 2> zero{0.0, 0.0};
    auto empty = history_layout(zero, 48000.0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->bytes[0], 12u);
    EXPECT_EQ(empty->storage, (StorageSize{24, 2}));

    // 1 to 4 ms are 48, 96, 144 and 192 samples; the extra 3 make them 51, 99, 147 and 195,
    // together 492 samples or 1968 bytes.
    const std::array<double, 4> four{1.0, 2.0, 3.0, 4.0};
    auto layout = history_layout(four, 48000.0);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->length_list().size(), 4u);
    EXPECT_EQ(layout->lengths[3], 195u);
    EXPECT_EQ(layout->storage, (StorageSize{4 * (51 + 99 + 147 + 195), 4}));
    EXPECT_EQ(layout->sample_rate, 48000.0);

    const std::array<double, 3> three{1.0, 2.0, 3.0};
    EXPECT_EQ(history_layout(three, 48000.0).error(), LayoutError::InvalidShape);
}

TEST(ProcessorLayouts, WorkedFigures) {
    auto small_echo = echo_layout(1.0f, 8000.0f);
    ASSERT_TRUE(small_echo.has_value());
    EXPECT_EQ(small_echo->history_length, 16u);  // n = max(8, 12) = 12, plus 4
    EXPECT_EQ(small_echo->bytes_total, 128u);
    EXPECT_EQ(small_echo->bytes_per_channel, 64u);
    EXPECT_EQ(small_echo->planning_sample_rate, 8000.0f);

    // 5000 ms at 384000 Hz is 1920000 samples plus the same 4. The 8 bytes per position are two
    // channels of 4 bytes.
    auto long_echo = echo_layout(5000.0f, 384000.0f);
    EXPECT_EQ(long_echo->history_length, 1920004u);
    EXPECT_EQ(long_echo->bytes_total, 8u * 1920004);
    // The echo plans 500 Hz as if it were 1000, whereas modulation_layout below refuses a rate
    // that is too low.
    EXPECT_EQ(echo_layout(100.0f, 500.0f)->planning_sample_rate, 1000.0f);

    auto modulation = modulation_layout(48000.0f);
    ASSERT_TRUE(modulation.has_value());
    EXPECT_EQ(modulation->history_length, 2888u);
    EXPECT_EQ(2 * modulation->bytes_per_channel, 23104u);
    EXPECT_EQ(modulation_layout(7999.0f).error(), LayoutError::InvalidShape);

    // Twelve stages take 48 bytes per array, 4 for each stage, and eight such arrays make 384.
    // Counts of 1 and 13 are refused, and so is a NaN rate with a count of 4.
    EXPECT_EQ(phaser_layout(12, 48000.0f)->bytes_per_stage_array * 8, 384u);
    EXPECT_EQ(phaser_layout(1, 48000.0f).error(), LayoutError::InvalidShape);
    EXPECT_EQ(phaser_layout(13, 48000.0f).error(), LayoutError::InvalidShape);
    EXPECT_EQ(phaser_layout(4, std::numeric_limits<float>::quiet_NaN()).error(), LayoutError::InvalidShape);

    // Indexed by expander mode. Mode 0 needs no buffer and so makes no allocation; the other three
    // take one each.
    const StorageSize lookahead[] = {{0, 0}, {1536, 1}, {3840, 1}, {7680, 1}};
    for (std::uint8_t mode = 0; mode < 4; ++mode) EXPECT_EQ(*expander_lookahead_storage(mode), lookahead[mode]);
    EXPECT_EQ(expander_lookahead_storage(4).error(), LayoutError::InvalidShape);
}

TEST(ProcessorLayouts, ResonanceAnalysis) {
    struct Case {
        float fs;
        std::uint32_t decimation;
        double rate;
        std::size_t size;
    };
    // The analysis runs at fs / decimation: 96000 / 2 = 48000 and 384000 / 10 = 38400. The
    // transform goes with the reduced rate, so 96000 Hz gets the same 2048 points as 48000 Hz,
    // while 38400 Hz gets 1024.
    const Case cases[] = {
        {48000.0f, 1, 48000.0, 2048}, {96000.0f, 2, 48000.0, 2048}, {44100.0f, 1, 44100.0, 2048},
        {8000.0f, 1, 8000.0, 256},    {384000.0f, 10, 38400.0, 1024},
    };
    for (const Case& c : cases) {
        const ResonanceLayout r = resonance_layout(c.fs);
        EXPECT_EQ(r.decimation, c.decimation) << c.fs;
        EXPECT_EQ(r.analysis_rate, c.rate) << c.fs;
        EXPECT_EQ(r.transform_size, c.size) << c.fs;
    }
}

// For 256 points the terms add up to 7168 + 2048 + 24 + 2040 + 960 = 12240 bytes. The 120 swaps
// are those of a bit reversal on 8 bits: 16 indices mirror onto themselves and the other 240 pair
// up.
TEST(ProcessorLayouts, PreparedFftStorage) {
    // N = 256: 255 cos and sin entries, 120 swaps.
    EXPECT_EQ(*prepared_fft_storage_size(256), (StorageSize{28 * 256 + 2 * 1024 + 24 + 4 * 510 + 8 * 120, 9}));
    EXPECT_EQ(*prepared_fft_storage_size(1), (StorageSize{28 + 24, 6}));
    EXPECT_EQ(*prepared_fft_storage_size(0), (StorageSize{24, 2}));
    // At 28 bytes a point, 2^59 points take 7 x 2^61 bytes, which a 64-bit size still holds, so a
    // check of that product alone would not catch this case.
    EXPECT_EQ(prepared_fft_storage_size(std::size_t{1} << 59).error(), LayoutError::CapacityOverflow);
}

TEST(StorageSize, SumsGuardEveryField) {
    EXPECT_EQ(*sum_storage({{1, 1}, {2, 0}, {3, 2}, {4, 1}}), (StorageSize{10, 4}));
    // max_size - 1 plus 1 still fits exactly; the third entry is the one that overflows, so
    // checking the first pair is not enough.
    EXPECT_EQ(sum_storage({{max_size - 1, 1}, {1, 1}, {1, 1}, {0, 0}}).error(), LayoutError::CapacityOverflow);
    // The allocation count is guarded like the bytes. Reaching max_size exactly, as in the next
    // line, is no error.
    EXPECT_EQ((StorageSize{1, max_size}).checked_add({0, 1}).error(), LayoutError::CapacityOverflow);
    EXPECT_EQ(*(StorageSize{max_size, 0}).checked_add({0, 5}), (StorageSize{max_size, 5}));
    EXPECT_EQ(array_storage(max_size / 2, 3, 1).error(), LayoutError::CapacityOverflow);
}

TEST(ProcessorLayouts, TagsByKind) {
    // Tags from 22 up belong to the basic nodes, where the input shares the tag of a gain. A
    // studio node's tag is the value of its StudioEffectKind, so Tremolo and AutoPan share 6.
    EXPECT_EQ(processor_tag_for(NodeKindId::StereoInput), 22);
    EXPECT_EQ(processor_tag_for(NodeKindId::Gain), 22);
    EXPECT_EQ(processor_tag_for(NodeKindId::Biquad), 23);
    EXPECT_EQ(processor_tag_for(NodeKindId::Phaser), 31);
    EXPECT_EQ(processor_tag_for(NodeKindId::StereoDelay), 0);
    EXPECT_EQ(processor_tag_for(NodeKindId::Tremolo), 6);
    EXPECT_EQ(processor_tag_for(NodeKindId::AutoPan), 6);
    EXPECT_EQ(processor_tag_for(NodeKindId::Expander), 19);
    EXPECT_EQ(processor_tag_for(NodeKindId::StereoPhaser), 21);
    // Node kinds 12..34 in order and the studio effect behind each.
    using S = StudioEffectKind;
    constexpr std::array<S, 23> studio{S::StereoDelay,     S::Room,          S::DeEsser,        S::TransientShaper,
                                       S::StereoMotion,    S::StereoMotion,  S::Flanger,        S::Saturation,
                                       S::StereoChorus,    S::Limiter,       S::DynamicEq,      S::Multiband,
                                       S::Expander,        S::RotarySpeaker, S::StereoPhaser,   S::AcousticRoom,
                                       S::PatternDelay,    S::HarmonicDrive, S::Resonance,      S::Octave,
                                       S::StereoDetune,    S::HarmonicTremolo, S::EnvelopeFilter};
    // The table needs an entry for each kind from 12 to node_kind_count - 1, since studio[id - 12]
    // is read without a bounds check. A new kind at the end therefore needs its entry here too.
    for (std::size_t id = 0; id < node_kind_count; ++id) {
        const auto kind = static_cast<NodeKindId>(id);
        if (id < 12) {
            EXPECT_FALSE(studio_effect_kind(kind).has_value()) << id;
            EXPECT_GE(processor_tag_for(kind), 22) << id;
        } else {
            EXPECT_EQ(studio_effect_kind(kind), studio[id - 12]) << id;
            EXPECT_EQ(processor_tag_for(kind), static_cast<std::uint8_t>(studio[id - 12])) << id;
        }
    }
    // Tremolo and AutoPan run the same effect and differ in this mode alone; an expander passes on
    // the mode it was made with.
    EXPECT_EQ(studio_mode_value(NodeKind::of(NodeKindId::Tremolo)), 0);
    EXPECT_EQ(studio_mode_value(NodeKind::of(NodeKindId::AutoPan)), 1);
    EXPECT_EQ(studio_mode_value(NodeKind::expander(3)), 3);
}

}  // namespace
}  // namespace tv::fx

namespace tv::fx {
namespace {

TEST(StudioLayouts, PlannedFromKindAndRate) {
    auto resonance = plan_node_storage(NodeKind::of(NodeKindId::Resonance), 48000.0f);
    ASSERT_TRUE(resonance.has_value());
    EXPECT_EQ(resonance->kind, StudioEffectKind::Resonance);
    ASSERT_TRUE(std::holds_alternative<ResonanceLayout>(resonance->data));
    EXPECT_EQ(std::get<ResonanceLayout>(resonance->data).transform_size, 2048u);
    // 2048 x 16 bytes of spectrum plus the prepared transform of that size.
    EXPECT_EQ(*studio_history_storage(*resonance),
              *(StorageSize{2048 * 16, 1}).checked_add(*prepared_fft_storage_size(2048)));

    // AutoPan plans as StereoMotion in mode 1 at the requested rate. It keeps no history, so its
    // storage equals an empty StorageSize.
    auto autopan = plan_node_storage(NodeKind::of(NodeKindId::AutoPan), 44100.0f);
    EXPECT_EQ(autopan->kind, StudioEffectKind::StereoMotion);
    EXPECT_EQ(autopan->mode, 1);
    EXPECT_EQ(autopan->sample_rate, 44100.0f);
    EXPECT_EQ(plan_node_storage(NodeKind::of(NodeKindId::Tremolo), 44100.0f)->mode, 0);
    EXPECT_EQ(*studio_history_storage(*autopan), StorageSize{});

    for (std::uint8_t mode = 0; mode < 4; ++mode) {
        auto expander = plan_node_storage(NodeKind::expander(mode), 48000.0f);
        ASSERT_TRUE(expander.has_value());
        EXPECT_EQ(expander->mode, mode);
        EXPECT_EQ(*studio_history_storage(*expander), *expander_lookahead_storage(mode));
    }
    EXPECT_EQ(studio_history_storage(*plan_node_storage(NodeKind::expander(0), 48000.0f))->allocations, 0u);
    EXPECT_EQ(plan_node_storage(NodeKind::of(NodeKindId::Gain), 48000.0f).error(), LayoutError::InvalidShape);

    auto chorus = plan_node_storage(NodeKind::of(NodeKindId::StereoChorus), 48000.0f);
    ASSERT_TRUE(chorus.has_value());
    EXPECT_EQ(chorus->kind, StudioEffectKind::StereoChorus);
    ASSERT_TRUE(std::holds_alternative<ChorusLayout>(chorus->data));
    // 3747 samples of 4 bytes for each of two channels are 29976 bytes, one allocation per
    // channel.
    EXPECT_EQ(std::get<ChorusLayout>(chorus->data).left_length, 3747u);
    EXPECT_EQ(std::get<ChorusLayout>(chorus->data).right_length, 3747u);
    EXPECT_EQ(*studio_history_storage(*chorus), (StorageSize{2 * 3747 * 4, 2}));
}

}  // namespace
}  // namespace tv::fx
