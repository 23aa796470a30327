/*
 * Checks the table that describes the parameters of each node kind, and the functions that fit a
 * row to a sample rate and a value to a row. The rows are compared with the kind table and with an
 * id list written out as text, which is parsed here into one list per kind. Further tests follow a
 * value on its way: a row is adapted to the rate, the value is clamped or merely checked against
 * it, and a node's values are gathered into one slot per row. The last test derives the oldest
 * document version that can hold a node from its kind and parameter ids.
 */
#include "fx/graph/descriptors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tv::fx {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The ids of the studio kinds in slot order, as the kind vocabulary lists them
// ("a to b" spans every id in between).
const char* const studio_id_lists =
    "12: 31, 32, 6, 33, 34, 35, 25, 36, 37, 38, 39, 14, 7, 58, 59. 13: 7, 13, 40, 41, 42, 43, 44, 8, 34, "
    "35, 14, 25, 36. 14: 2, 4, 16, 17, 45, 18, 19, 20, 46, 47, 49, 7, 48. 15: 50, 51, 18, 19, 47, 34, 3, 7. "
    "16: 25, 26, 52, 53, 37, 7, 60. 17: 25, 26, 52, 53, 1, 7, 60. 18: 25, 29, 36, 6, 8, 37, 54, 7. 19: 24, "
    "55, 56, 34, 35, 57, 3, 7. 20: 28, 25, 36, 29, 66, 27, 37, 52, 67, 34, 35, 14, 3, 7, 60. 21: 68, 69, 19, "
    "64, 65, 71, 47, 70. 22: 2, 4, 3, 45, 16, 17, 20, 18, 19, 63, 46, 47, 48. 23: 72, 73, 7, 47, 74, then 75 "
    "to 101. 24: 16, 17, 20, 45, 102, 18, 64, 19, 23, 63, 46, 34, 35, 47, 48, 7. 25: 103, 104, 105, 7, 106 "
    "to 113, 72, 114, 115, 116, 35, 3. 26: 25, 26, 6, 7, 117, 2, 52, 60, 118, 37, 119, 8, 34, 3, 120, 19. "
    "27: 7, 40, 13, 41, 121, 43, 42, 14, 25, 36, 122, 72, 44, 73, 34, 35, 38, 39. 28: 7, 29, 123, 6, 124, "
    "33, 125, 8, 34, 35, 38, 39, 14, 3, then 126 to 149. 29: 72, 73, 7, 3, 57, then 150 to 165. 30: 166, "
    "167, 45, 168, 16, 4, 169, 18, 19, 7, 170. 31: 171 to 182, 18, 19, 183. 32: 184 to 193, 34, 35, 194, "
    "25, 195, 39, 196. 33: 25, 197, 198, 7, 199, 52, 53, 200, 201, 37, 72, 202, 203, 3, 204, 16, 19. 34: 2, "
    "205, 4, 7, 206, 207, 208, 3, 16, 18, 19, 209, 47, 34, 35, 63, 46, 48.";

// Reads the text word by word into lists indexed by kind number. Kinds go up to 34, hence 35
// lists, of which 0 to 11 stay empty. The text must open with a kind label, because ids are filed
// under the label read last. For kind 23, five single ids and the span 75 to 101 give 5 + 27 = 32
// entries.
std::vector<std::vector<int>> parse_studio_id_lists() {
    std::vector<std::vector<int>> lists(35);
    std::string text(studio_id_lists);
    for (char& c : text) {
        // Punctuation becomes blanks, so the stream can split the text into words; the colon stays
        // because it marks a kind label.
        if (c == ',' || c == '.') c = ' ';
    }
    std::istringstream in(text);
    std::string word;
    int kind = -1;
    int previous = -1;
    bool span = false;
    while (in >> word) {
        if (word == "then") continue;
        if (word == "to") {
            span = true;
            continue;
        }
        if (word.back() == ':') {
            // stoi stops at the colon, so "12:" yields 12.
            kind = std::stoi(word);
            continue;
        }
        const int id = std::stoi(word);
        if (span) {
            // The first id of a span was already added as a single number, so filling starts one
            // after it: "75 to 101" adds 75 first and then 76 to 101.
            for (int k = previous + 1; k <= id; ++k) lists[kind].push_back(k);
            span = false;
        } else {
            lists[kind].push_back(id);
        }
        previous = id;
    }
    return lists;
}

TEST(DescriptorTable, RowsMatchTheKindTableAndStayConsistent) {
    const auto studio_ids = parse_studio_id_lists();
    for (const NodeKindInfo& info : node_kind_table) {
        SCOPED_TRACE(std::string(info.name));
        const auto rows = descriptor_rows(info.id);
        EXPECT_EQ(rows.size(), info.parameter_count);

        std::set<int> ids;
        for (const ParameterDescriptor& d : rows) {
            // insert reports false for an id the set already holds, which is how a repeated id
            // within a kind shows up.
            EXPECT_TRUE(ids.insert(d.id).second) << "id " << int(d.id) << " twice";
            EXPECT_LE(d.min, d.max) << d.name;
            EXPECT_GE(d.default_value, d.min) << d.name;
            EXPECT_LE(d.default_value, d.max) << d.name;
            EXPECT_GE(d.smoothing_ms, 0.0) << d.name;
            EXPECT_FALSE(d.name.empty());
            if (d.integer) {
                // Values of whole-number parameters get rounded, so a fractional default could not
                // survive its own binding.
                EXPECT_EQ(d.default_value, std::trunc(d.default_value)) << d.name;
            }
            // No range may invert at either end of the accepted sample rates.
            for (float fs : {8000.0f, 384000.0f}) {
                auto adapted = adapt_descriptor(d, fs);
                ASSERT_TRUE(adapted.has_value()) << d.name << " at " << fs;
                EXPECT_LE(adapted->min, adapted->max) << d.name << " at " << fs;
            }
        }
        if (is_studio_kind(info.id)) {
            std::vector<int> got;
            for (const ParameterDescriptor& d : rows) got.push_back(d.id);
            // Vectors compare element by element, so the order of the rows counts as well as the
            // set of ids: a row's position is its slot.
            EXPECT_EQ(got, studio_ids[kind_index(info.id)]);
        }
    }
    std::size_t total = 0;
    for (const NodeKindInfo& info : node_kind_table) total += info.parameter_count;
    // The flat table must be as long as all kinds together; any difference would mean rows that
    // belong to no kind or are shared by two.
    EXPECT_EQ(all_descriptor_rows().size(), total);
    for (const ParameterDescriptor& d : all_descriptor_rows()) EXPECT_LE(d.id, 215);
}

TEST(DescriptorTable, DerivedListsOfBiquadAndEcho) {
    for (std::uint8_t band : {0, 1, 2}) {
        EXPECT_EQ(parameter_descriptor_table(NodeKind::biquad(band)).size(), 3u);
    }
    // Band types 3 and 4 have no gain row, so Q moves up from the third place to the second. Code
    // that uses fixed positions must allow for this.
    for (std::uint8_t band : {3, 4}) {
        const auto list = parameter_descriptor_table(NodeKind::biquad(band));
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].name, "Frequency");
        EXPECT_EQ(list[1].name, "Q");
    }
    const auto echo = parameter_descriptor_table(NodeKind::echo(200.0f));
    EXPECT_EQ(echo[0].name, "Delay");
    EXPECT_EQ(echo[0].min, 0.0);
    EXPECT_EQ(echo[0].max, 200.0);
    // The usual default of 350 ms does not fit a capacity of 200 ms and comes down to it. With
    // 1000 ms of capacity it stays at 350.
    EXPECT_EQ(echo[0].default_value, 200.0);
    EXPECT_EQ(parameter_descriptor_table(NodeKind::echo(1000.0f))[0].default_value, 350.0);
    auto adapted = adapt_descriptor(echo[0], 48000.0f);
    ASSERT_TRUE(adapted.has_value());
    // The minimum rises from 0 to the length of one sample, about 0.0208 ms at 48 kHz.
    EXPECT_DOUBLE_EQ(adapted->min, 1000.0 / 48000.0);
    EXPECT_TRUE(parameter_descriptor_table(NodeKind::of(NodeKindId::StereoInput)).empty());
    // Tremolo and auto-pan differ only in their default rate and slot 4.
    EXPECT_EQ(descriptor_rows(NodeKindId::Tremolo)[0].default_value, 3.8);
    EXPECT_EQ(descriptor_rows(NodeKindId::AutoPan)[0].default_value, 0.8);
    EXPECT_EQ(descriptor_rows(NodeKindId::AutoPan)[4].name, "Stereo balance");
}

// Looks a row up by name, so the tests do not depend on its position. An unknown name records a
// failure and returns the first row, since a reference has to refer to something; the kind must
// therefore have at least one row.
const ParameterDescriptor& row_named(NodeKindId kind, std::string_view name) {
    for (const ParameterDescriptor& d : descriptor_rows(kind)) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no row " << name;
    return descriptor_rows(kind)[0];
}

TEST(DescriptorTable, AdaptationToTheSampleRate) {
    const ParameterDescriptor& frequency = row_named(NodeKindId::Biquad, "Frequency");
    // 0.45 * 48000 = 21600 caps the value, while at 96 kHz the limit is 43200 and 30000 passes
    // unchanged.
    EXPECT_EQ(*bind_parameter(frequency, 30000.0, 48000.0f), 21600.0);
    EXPECT_EQ(*bind_parameter(frequency, 30000.0, 96000.0f), 30000.0);

    auto lowpass = adapt_descriptor(row_named(NodeKindId::Echo, "Feedback lowpass"), 8000.0f);
    ASSERT_TRUE(lowpass.has_value());
    EXPECT_EQ(lowpass->max, 3600.0);
    // The default is lowered together with the maximum; otherwise it would lie outside its own
    // range at 8 kHz.
    EXPECT_EQ(lowpass->default_value, 3600.0);

    // The resonance detection band stops at 0.42 fs.
    auto detection = adapt_descriptor(row_named(NodeKindId::Resonance, "Detection high"), 8000.0f);
    EXPECT_DOUBLE_EQ(detection->max, 3360.0);

    ParameterDescriptor no_max = frequency;
    // A NaN maximum does not spread into the result: the limit taken from the sample rate is used
    // in its place.
    no_max.max = nan;
    EXPECT_EQ(adapt_descriptor(no_max, 48000.0f)->max, 21600.0);
    ParameterDescriptor inverted = row_named(NodeKindId::Gain, "Level");
    // Level ends at 4, so a minimum of 5 turns the range round, and adapting must refuse it
    // instead of swapping or clamping the ends.
    inverted.min = 5.0;
    EXPECT_EQ(adapt_descriptor(inverted, 48000.0f).error(), GraphError::invalid("invalid physical parameter range"));

    for (float fs : {7999.0f, 384000.5f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(adapt_descriptor(frequency, fs).error(), GraphError::invalid_sample_rate()) << fs;
        EXPECT_EQ(bind_parameter(frequency, 1000.0, fs).error(), GraphError::invalid_sample_rate()) << fs;
    }
}

TEST(DescriptorTable, BindClampAndCheckValues) {
    const ParameterDescriptor& ping_pong = row_named(NodeKindId::Echo, "Ping pong");
    const ParameterDescriptor& voices = row_named(NodeKindId::Modulation, "Voices");
    const ParameterDescriptor& level = row_named(NodeKindId::Gain, "Level");

    struct Case {
        const ParameterDescriptor* d;
        double value;
        double clamped;  // clamp_parameter_value and bind_parameter
        double checked;  // check_parameter_value, never rounded
    };
    // The halves show how rounding goes: 2.5 becomes 3, where rounding to even would give 2.
    // Voices at 9 ends at the maximum of 4 in both columns, so the check clamps as well but leaves
    // fractions as they are.
    const Case cases[] = {
        {&ping_pong, 0.6, 1.0, 0.6},
        {&ping_pong, 0.4, 0.0, 0.4},
        {&voices, 2.5, 3.0, 2.5},
        {&voices, 1.5, 2.0, 1.5},
        {&voices, 9.0, 4.0, 4.0},
        {&level, -3.0, 0.0, 0.0},
        {&level, 7.0, 4.0, 4.0},
        {&level, 0.25, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.d->name) + " " + std::to_string(c.value));
        EXPECT_EQ(*clamp_parameter_value(*c.d, c.value), c.clamped);
        EXPECT_EQ(*bind_parameter(*c.d, c.value, 48000.0f), c.clamped);
        EXPECT_EQ(*check_parameter_value(*c.d, c.value, 48000.0f), c.checked);
    }
    const GraphError non_finite = GraphError::invalid("non-finite physical effect parameter");
    // Infinity is refused like NaN and not clamped to the nearest limit, although it would compare
    // as larger than the maximum.
    for (double v : {nan, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(clamp_parameter_value(level, v).has_value());
        EXPECT_EQ(bind_parameter(level, v, 48000.0f).error(), non_finite);
        EXPECT_EQ(check_parameter_value(level, v, 48000.0f).error(), non_finite);
    }
    // The check looks at the value before the sample rate; binding the other way round.
    EXPECT_EQ(check_parameter_value(level, nan, 1.0f).error(), non_finite);
    EXPECT_EQ(bind_parameter(level, nan, 1.0f).error(), GraphError::invalid_sample_rate());
}

TEST(DescriptorTable, CollectsOneParameterPerSlotWithDefaults) {
    GraphNode node;
    node.kind = NodeKind::echo(200.0f);
    node.parameters = {{6, 0.5}, {10, 1.0}, {200, 3.0}};  // id 200 is not an echo id: ignored here
    const auto descriptors = parameter_descriptor_table(node.kind);
    auto params = collect_node_parameters(node, descriptors, 48000.0f);
    ASSERT_TRUE(params.has_value());
    ASSERT_EQ(params->size(), 10u);
    // Slots follow the descriptor order, not the order of the node's ids. Ids 6 and 10 fill slots
    // 1 and 5, and slots the node does not set take their default.
    EXPECT_EQ((*params)[0].value, 200.0);  // default follows the capacity
    EXPECT_EQ((*params)[1].value, 0.5);
    EXPECT_EQ((*params)[1].smoothing_ms, 0.0);  // the echo glides feedback and mix itself
    EXPECT_EQ((*params)[2].smoothing_ms, 0.0);
    EXPECT_EQ((*params)[3].smoothing_ms, 5.0);
    EXPECT_EQ((*params)[3].value, 4500.0);
    EXPECT_EQ((*params)[5].value, 1.0);

    GraphNode input;
    // Without descriptors there is nothing to bind, so the impossible rate of 1 Hz is not
    // reported. The gain below has a row and does report its bad rate.
    EXPECT_TRUE(collect_node_parameters(input, {}, 1.0f)->empty());
    GraphNode gain;
    gain.kind = NodeKind::of(NodeKindId::Gain);
    EXPECT_EQ(collect_node_parameters(gain, descriptor_rows(NodeKindId::Gain), 7999.0f).error(),
              GraphError::invalid_sample_rate());
}

TEST(DescriptorTable, NodeMinimumVersions) {
    struct Case {
        NodeKind kind;
        std::vector<std::uint8_t> ids;
        std::uint32_t version;
    };
    // The result is the highest of the kind's own minimum and those of its ids. StereoBus needs 2
    // with id 14, but adding id 3 raises it to 18. EnvelopeFilter needs 17 even without
    // parameters.
    const Case cases[] = {
        {NodeKind::of(NodeKindId::Gain), {0}, 1},
        {NodeKind::of(NodeKindId::StereoBus), {14}, 2},
        {NodeKind::of(NodeKindId::StereoBus), {14, 3}, 18},
        {NodeKind::of(NodeKindId::StereoBus), {212}, 18},
        {NodeKind::echo(500.0f), {5, 6}, 1},
        {NodeKind::echo(500.0f), {61}, 5},
        {NodeKind::of(NodeKindId::PlateReverb), {42}, 5},
        {NodeKind::of(NodeKindId::PlateReverb), {11}, 1},
        {NodeKind::of(NodeKindId::Compressor), {16}, 3},
        {NodeKind::of(NodeKindId::Compressor), {65}, 5},
        {NodeKind::of(NodeKindId::Compressor), {99}, 3},  // foreign id counts with the kind's minimum
        {NodeKind::of(NodeKindId::EnvelopeFilter), {}, 17},
        {NodeKind::expander(0), {}, 7},
    };
    for (const Case& c : cases) {
        GraphNode node;
        node.kind = c.kind;
        // The value does not matter here; the mere presence of an id can raise the version.
        for (std::uint8_t id : c.ids) node.parameters[id] = 0.0;
        EXPECT_EQ(node_min_version(node), c.version) << node_kind_name(c.kind.id);
    }
}

}  // namespace
}  // namespace tv::fx
