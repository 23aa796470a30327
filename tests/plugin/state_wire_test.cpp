/*
 * Pins the byte layout of saved racks, formats 1 to 9, from both sides. The encoder is checked for
 * choosing the lowest format that can hold a rack; the decoder is fed chunks built by hand,
 * including ones the encoder would not write. Decoding takes a base rack as well as bytes, because
 * a version 1 chunk may lack words and some of those values then come from the base. Round trips
 * over the factory rigs tie the two sides together by comparing bytes.
 */
#include "plugin/state_wire.hpp"

#include "engine/rigs/factory_rigs.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "plugin/parameter_address.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tv::plugin {
namespace {

using engine::ModuleKind;
using engine::RackState;
using K = ModuleKind;
using Bytes = std::vector<std::uint8_t>;

// A chunk assembled field by field, independent of the encoder.
Bytes chunk(std::uint16_t version, std::optional<std::vector<int>> chain, std::optional<std::uint8_t> mode,
            std::size_t words, float word_value = 0.5f) {
    // Lays out the tag, the version (low byte first), the chain length and kinds, the mode byte
    // and then the words, each a little-endian float with the same value. A nullopt leaves its
    // section out entirely, as version 1 does for both chain and mode, while an empty chain still
    // writes a length byte of 0. Nothing checks that the sections suit the version, so broken
    // chunks can be made too.
    Bytes b = {'T', 'V', '0', '1', static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
    if (chain) {
        b.push_back(static_cast<std::uint8_t>(chain->size()));
        for (int k : *chain) b.push_back(static_cast<std::uint8_t>(k));
    }
    if (mode) b.push_back(*mode);
    const auto bits = std::bit_cast<std::uint32_t>(word_value);
    for (std::size_t i = 0; i < words; ++i) {
        for (int s = 0; s < 4; ++s) b.push_back(static_cast<std::uint8_t>(bits >> (8 * s)));
    }
    return b;
}

std::vector<int> default_chain() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }

// Reads four bytes from the offset without a bounds check, so the caller must stay at least four
// bytes before the end.
float word_at(const Bytes& b, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int s = 0; s < 4; ++s) bits |= static_cast<std::uint32_t>(b[offset + s]) << (8 * s);
    return std::bit_cast<float>(bits);
}

TEST(StateWire, EncoderPicksTheLowestVersion) {
    const auto rack = RackState::make_default();
    const Bytes plain = StateWire::encode(rack);
    ASSERT_EQ(plain.size(), 631u);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 6), (Bytes{'T', 'V', '0', '1', 2, 0}));
    EXPECT_EQ(plain[6], 16);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(plain[7 + i], i);
    // The words start at 6 + 1 + 16 = 23 because version 2 has no mode byte, and a parameter's id
    // is its index among them: id 111 sits at byte 467.
    EXPECT_EQ(word_at(plain, 23 + 4 * 111), parameter_normalized_from_rack(111, rack));

    auto true_peak = rack;
    true_peak.master.guard.mode = fx::PeakGuardMode::TruePeak;
    const Bytes v3 = StateWire::encode(true_peak);
    EXPECT_EQ(v3[4], 3);
    // The mode byte comes right after the 16 chain slots, where version 2 has its first word, and
    // makes the chunk one byte longer.
    EXPECT_EQ(v3[23], 1);
    EXPECT_EQ(v3.size(), 632u);

    auto tremolo = rack;
    tremolo.add_to_chain(K::HarmonicTremolo);
    // Being in the chain is enough to need version 9, even when the module is switched off.
    tremolo.module(K::HarmonicTremolo).enabled = false;
    const Bytes v9 = StateWire::encode(tremolo);
    EXPECT_EQ(v9[4], 9);
    EXPECT_EQ(v9.size(), 7u + 17u + 1u + 4u * 272u);

    auto pattern = rack;
    const auto& pd0 = engine::module_kind_info(K::PatternDelay).controls[0];
    // Picks whichever of 0.1 and 0.9 lies across the middle from the default, so the value is sure
    // to differ whatever the default is. A changed value needs version 8 even though the module is
    // not in the chain; otherwise the setting would be lost on saving.
    pattern.module(K::PatternDelay).values[0] = pd0.from_normalized(pd0.to_normalized(pd0.default_value) > 0.5f ? 0.1f : 0.9f);
    EXPECT_FALSE(pattern.chain.contains(K::PatternDelay));
    EXPECT_EQ(StateWire::minimum_version(pattern), 8);
    EXPECT_EQ(StateWire::encode(pattern).size(), 7u + 16u + 1u + 4u * 254u);

    struct Case {
        ModuleKind kind;
        std::uint16_t version;
    };
    for (const Case c : {Case{K::DynamicEq, 4}, Case{K::Expander, 5}, Case{K::Rotary, 6}}) {
        auto r = rack;
        r.add_to_chain(c.kind);
        EXPECT_EQ(StateWire::minimum_version(r), c.version);
    }
    auto phaser = rack;
    // The phaser itself is in the version 2 chain, but this control's word is stored only from
    // version 7 on.
    phaser.module(K::Phaser).values[5] = engine::module_kind_info(K::Phaser).controls[5].from_normalized(1.0f);
    EXPECT_EQ(StateWire::minimum_version(phaser), 7);
    for (std::uint16_t v = 1; v <= 9; ++v) EXPECT_GT(StateWire::parameter_count(v), 0u);
    EXPECT_EQ(StateWire::parameter_count(7), 215u);
    // Counts are also ids: version 8 stores ids 0 to 253, so it stops just before the tremolo's
    // first parameter, 254.
    EXPECT_EQ(StateWire::parameter_count(8), *ParameterAddress::to_id(ParameterAddress::module_enabled(K::HarmonicTremolo)));
}

// Each format stores a leading part of the parameter list; projects saved by older
// builds hold exactly these word counts.
TEST(StateWire, EachFormatStoresItsWordCount) {
    // Indexed by format number. The zeros at both ends stand for 0 and 10, which are not supported
    // formats.
    const std::size_t words[] = {0, 152, 152, 152, 166, 183, 202, 215, 254, 272, 0};
    for (std::uint16_t v = 0; v < std::size(words); ++v) {
        EXPECT_EQ(StateWire::parameter_count(v), words[v]) << "format " << v;
    }
    EXPECT_EQ(StateWire::newest_version, 9);
    // The largest chunk has all 21 kinds in its chain: 7 + 21 + 1 + 4 * 272 = 1117.
    EXPECT_EQ(StateWire::max_encoded_bytes, 1117u);
}

TEST(StateWire, DecodeErrorsNameTheFault) {
    struct Case {
        Bytes bytes;
        std::string error;
    };
    Bytes bad_magic = chunk(2, default_chain(), std::nullopt, 152);
    bad_magic[3] = '2';
    // The messages are compared word for word, so rewording one in the decoder breaks this table.
    // Several rows sit right beside a valid chunk: format 5 needs 183 words and gets 182, slot 21
    // follows the last kind, and mode 2 follows the last mode. Mode 0 is refused in format 3
    // though format 4 accepts it. The last two rows name a kind whose words only a later format
    // stores, even though the chunk is complete for its own format.
    const Case cases[] = {
        {{'T', 'V', '0', '1', 2}, "state is too short to be a Tessarvolind rack"},
        {bad_magic, "state does not start with the Tessarvolind tag"},
        {chunk(0, std::nullopt, std::nullopt, 0), "state format 0 is not supported"},
        {chunk(10, default_chain(), 1, 272), "state format 10 is newer than this build supports"},
        {chunk(2, std::nullopt, std::nullopt, 0), "state is truncated before the rack chain header"},
        {Bytes{'T', 'V', '0', '1', 2, 0, 22}, "state declares 22 rack slots, more than this build supports"},
        {Bytes{'T', 'V', '0', '1', 2, 0, 3, 0, 1}, "state is truncated inside the rack chain"},
        {chunk(9, std::vector<int>{0, 21}, 1, 272), "state references unknown rack module slot 21"},
        {chunk(9, std::vector<int>{0, 5, 5}, 1, 272), "state repeats rack module amp in the chain"},
        {chunk(3, default_chain(), 0, 152), "state has a missing or unsupported master guard mode"},
        {chunk(4, default_chain(), 2, 166), "state has a missing or unsupported master guard mode"},
        {chunk(4, default_chain(), std::nullopt, 0), "state has a missing or unsupported master guard mode"},
        {chunk(5, default_chain(), 1, 182), "state format 5 is truncated inside its parameters"},
        {chunk(4, std::vector<int>{0, 17}, 1, 166), "state requires a Stereo Expander payload for that module"},
        {chunk(7, std::vector<int>{19}, 1, 215), "state requires a Pattern Delay payload for that module"},
    };
    const auto base = RackState::make_default();
    for (const auto& c : cases) {
        const auto r = StateWire::decode(c.bytes, base);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(StateWire, NonFiniteWordsAreRefusedNotClampedToAnEdge) {
    const auto base = RackState::make_default();
    const Bytes encoded = chunk(9, default_chain(), 1, 272);
    ASSERT_TRUE(StateWire::decode(encoded, base).has_value());
    // The words are the last section, so counting back from the end finds them without parsing the
    // chain: 1112 - 1088 = 24 here.
    const std::size_t words_at = encoded.size() - 4 * 272;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::size_t id;
        float value;
    };
    // Covers the first and last ids and both infinities on the master level, where clamping would
    // silently turn a damaged word into the loudest or quietest setting.
    for (const Case c : {Case{0, nan}, Case{111, inf}, Case{111, -inf}, Case{271, nan}}) {
        Bytes b = encoded;
        const auto bits = std::bit_cast<std::uint32_t>(c.value);
        for (int s = 0; s < 4; ++s) b[words_at + 4 * c.id + s] = static_cast<std::uint8_t>(bits >> (8 * s));
        const auto r = StateWire::decode(b, base);
        ASSERT_FALSE(r.has_value()) << c.id;
        EXPECT_EQ(r.error(), "state holds a value that is not a number for parameter " + std::to_string(c.id));
    }
}

TEST(StateWire, GuardModeByteAndChain) {
    const auto base = RackState::make_default();
    // The chain is shorter than the default and out of numeric order, so a decoder that sorted it
    // or fell back to the default would fail the checks below.
    const auto live = StateWire::decode(chunk(4, std::vector<int>{8, 5, 0}, 0, 166), base);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->master.guard.mode, fx::PeakGuardMode::Live);
    EXPECT_EQ(live->chain.size(), 3u);
    EXPECT_EQ(live->chain.kinds[0], K::Cab);

    auto true_peak_base = base;
    true_peak_base.master.guard.mode = fx::PeakGuardMode::TruePeak;
    // A version 2 chunk has no mode byte: the mode is live whatever the current rack had.
    const auto v2 = StateWire::decode(chunk(2, default_chain(), std::nullopt, 152), true_peak_base);
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->master.guard.mode, fx::PeakGuardMode::Live);
    // A chain of length 0 is a valid empty rack, not a request for the default chain.
    const auto v3 = StateWire::decode(chunk(3, std::vector<int>{}, 1, 152), base);
    ASSERT_TRUE(v3.has_value());
    EXPECT_EQ(v3->master.guard.mode, fx::PeakGuardMode::TruePeak);
    EXPECT_EQ(v3->chain.size(), 0u);
}

TEST(StateWire, OldChunksResetLaterKindsAndFillMissingWords) {
    // Gives the base values away from their defaults, so the checks below can tell a reset from a
    // value carried over. Rotary and the later phaser control have no words in version 1 and must
    // be reset; the gate has one, which must win over the base.
    auto base = RackState::make_default();
    base.add_to_chain(K::Rotary);
    base.module(K::Rotary).values[0] = engine::module_kind_info(K::Rotary).controls[0].from_normalized(1.0f);
    base.module(K::Phaser).values[6] = engine::module_kind_info(K::Phaser).controls[6].from_normalized(1.0f);
    base.module(K::Gate).values[0] = engine::module_kind_info(K::Gate).controls[0].from_normalized(0.9f);
    base.master.guard.release_ms = 500.0f;

    // Version 1: chain 0..15, words from offset 6; here only 100 of its 152 words.
    const auto v1 = StateWire::decode(chunk(1, std::nullopt, std::nullopt, 100, 1.0f), base);
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->chain, engine::ChainOrder::default_chain());
    EXPECT_EQ(v1->module(K::Rotary), engine::default_module_state(K::Rotary));
    EXPECT_EQ(v1->module(K::Phaser).values[6], engine::default_module_state(K::Phaser).values[6]);
    EXPECT_TRUE(v1->module(K::Gate).enabled);
    EXPECT_EQ(v1->module(K::Gate).values[0], engine::module_kind_info(K::Gate).controls[0].from_normalized(1.0f));
    // Words 100..151 are missing: first-generation controls and master values keep the
    // current rack, later additions and guard details take their defaults.
    const auto limiter = ParameterAddress::from_id(108);
    ASSERT_EQ(limiter.kind, static_cast<std::uint8_t>(K::Limiter));
    EXPECT_EQ(v1->module(K::Limiter).values[limiter.index], base.module(K::Limiter).values[limiter.index]);
    EXPECT_EQ(v1->master.level_db, base.master.level_db);
    EXPECT_EQ(v1->master.guard.release_ms, 60.0f);
    const auto& delay6 = engine::module_kind_info(K::Delay).controls[6];
    // The expected value goes through the normalized form and back because that trip may round,
    // and comparing with the plain default could then fail.
    EXPECT_EQ(v1->module(K::Delay).values[6], delay6.from_normalized(delay6.to_normalized(delay6.default_value)));

    // Trailing bytes are ignored.
    Bytes longer = StateWire::encode(base);
    const auto expected = StateWire::decode(longer, RackState::make_default());
    longer.insert(longer.end(), {1, 2, 3});
    const auto with_tail = StateWire::decode(longer, RackState::make_default());
    ASSERT_TRUE(with_tail.has_value() && expected.has_value());
    EXPECT_EQ(*with_tail, *expected);
}

TEST(StateWire, EveryFactoryRigRoundTripsByteForByte) {
    std::vector<RackState> racks;
    for (const auto name : engine::factory_rig_names()) {
        auto rack = engine::factory_preset_by_name(name);
        ASSERT_TRUE(rack.has_value()) << name;
        racks.push_back(*rack);
    }
    // And racks that need the newer versions.
    auto newest = racks.front();
    // Together these kinds and the TruePeak mode need version 9, so the round trip also covers the
    // mode byte and the words of every later format.
    for (K kind : {K::DynamicEq, K::Expander, K::Rotary, K::PatternDelay, K::HarmonicTremolo}) newest.add_to_chain(kind);
    newest.master.guard.mode = fx::PeakGuardMode::TruePeak;
    racks.push_back(newest);

    for (const auto& rack : racks) {
        const Bytes first = StateWire::encode(rack);
        const auto decoded = StateWire::decode(first, RackState::make_default());
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        // Comparing bytes rather than racks allows for rounding when a value is normalized, but
        // still requires that saving a loaded rack changes nothing, including the chosen version.
        EXPECT_EQ(StateWire::encode(*decoded), first);
        EXPECT_EQ(decoded->chain, rack.chain);
    }
}

TEST(StateWire, LaterKindWordsAtTheirDefaultRestoreTheExactDefault) {
    auto rack = RackState::make_default();
    rack.add_to_chain(K::PatternDelay);
    const auto decoded = StateWire::decode(StateWire::encode(rack), RackState::make_default());
    ASSERT_TRUE(decoded.has_value());
    // Compares the values exactly, with no tolerance. A module value that differs from its default
    // can by itself call for a newer format, as the pattern delay shows in the first test, so a
    // default must not drift when it is saved and loaded.
    EXPECT_EQ(decoded->module(K::PatternDelay).values, engine::default_module_state(K::PatternDelay).values);
}

}  // namespace
}  // namespace tv::plugin
