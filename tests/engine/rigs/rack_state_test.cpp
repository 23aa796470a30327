/*
 * Exercises the rack record that holds the chain order, one slot of switch and values per module
 * kind, and the master settings. The cases edit the chain, set controls by key, write raw
 * out-of-range data and sanitize it, and ask whether a kind is in use. Chain membership and slot
 * contents are kept apart: removing a kind leaves its slot alone, whereas adding one also turns it
 * on. The last case checks that these operations stay off the heap.
 */
#include "engine/rigs/rack_state.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace tv::engine {
namespace {

// Being trivially copyable means a rack owns no memory and can be copied as plain bytes; a string
// or vector member would break the build here.
static_assert(std::is_trivially_copyable_v<RackState>);
static_assert(std::is_trivially_copyable_v<ModuleState>);

using K = ModuleKind;
// NaN compares unequal to everything, itself included, so the cases below check the value that
// replaces it and not the NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Turns the used part of the chain into plain numbers, so a failed comparison prints readable
// lists. Entries beyond the length are not included.
std::vector<int> chain_of(const RackState& rack) {
    std::vector<int> out;
    for (auto k : rack.chain.used()) out.push_back(static_cast<int>(k));
    return out;
}

ChainOrder chain_from(std::initializer_list<int> kinds) {
    std::vector<ModuleKind> list;
    for (int k : kinds) list.push_back(static_cast<ModuleKind>(k));
    // Repeats are dropped on the way in, so a chain that really contains a repeat has to be
    // written into the fields by hand, as some cases below do.
    return ChainOrder::from_kinds(list);
}

TEST(RackState, DefaultRack) {
    const auto rack = RackState::make_default();
    EXPECT_EQ(rack.chain.len, 16);
    EXPECT_EQ(chain_of(rack), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    const std::vector<K> on = {K::Gate, K::Comp, K::Amp, K::Cab, K::Reverb, K::Limiter};
    for (std::size_t k = 0; k < module_kind_count; ++k) {
        const auto kind = static_cast<K>(k);
        const auto& info = module_kind_info(kind);
        SCOPED_TRACE(info.key);
        EXPECT_EQ(rack.module(kind).enabled, std::find(on.begin(), on.end(), kind) != on.end());
        // Walks the whole value array, not just the kind's own controls, because the unused tail
        // has to be zero for comparisons with a default slot to work.
        for (std::size_t i = 0; i < max_module_controls; ++i) {
            const float expected = i < info.controls.size() ? info.controls[i].default_value : 0.0f;
            EXPECT_EQ(rack.module(kind).values[i], expected) << i;
        }
    }
    EXPECT_FALSE(rack.module(K::Rotary).enabled);
    EXPECT_FALSE(rack.chain.contains(K::Rotary));
    EXPECT_EQ(rack.module(K::Cab).values[6], 4.0f);  // model "Twin 2×12"

    EXPECT_EQ(rack.master.level_db, 0.0f);
    EXPECT_EQ(rack.master.tempo_bpm, 120.0f);
    EXPECT_EQ(rack.master.guard.ceiling_db, -0.445528f);
    EXPECT_EQ(rack.master.guard.release_ms, 60.0f);
    EXPECT_EQ(rack.master.guard.hold_ms, 0.0f);
    EXPECT_EQ(rack.master.guard.adaptive_percent, 0.0f);
    EXPECT_EQ(rack.master.guard.mode, fx::PeakGuardMode::Live);
    EXPECT_TRUE(rack.master.peak_guard_enabled);
    EXPECT_FALSE(rack.master.bypass);

    // A copy is the same value; the record copies as one block.
    RackState copy = rack;
    EXPECT_EQ(copy, rack);
    // Changes a single value in the copy, which shows both that equality looks into the slots and
    // that the copy shares nothing with the original.
    copy.module(K::Amp).values[0] = 7.0f;
    EXPECT_NE(copy, rack);
}

TEST(RackState, AddsKindsToTheChain) {
    struct Case {
        const char* what;
        std::initializer_list<int> chain;
        K kind;
        bool inserted;
        std::vector<int> expected;
    };
    // Kinds 16 to 20 go directly behind a related kind if it is present: 17 behind 0, 16 behind 7,
    // 18 and 20 behind 12, 19 behind 13. Without that neighbour, and for first-generation kinds,
    // the new one goes to the end.
    const Case cases[] = {
        {"expander goes after the gate", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, K::Expander, true,
         {0, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"dynamic eq goes after the eq", {5, 7, 8}, K::DynamicEq, true, {5, 7, 16, 8}},
        {"rotary goes after the tremolo", {12, 13}, K::Rotary, true, {12, 18, 13}},
        {"pattern delay after the delay at the end", {0, 13}, K::PatternDelay, true, {0, 13, 19}},
        {"harmonic tremolo without a tremolo stays last", {0, 5, 8, 13}, K::HarmonicTremolo, true, {0, 5, 8, 13, 20}},
        {"a first-generation kind is appended", {0, 5, 8}, K::Reverb, true, {0, 5, 8, 14}},
        {"into an empty chain", {}, K::Rotary, true, {18}},
        {"already present", {0, 5, 8}, K::Amp, false, {0, 5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rack = RackState::make_default();
        rack.chain = chain_from(c.chain);
        // Switched off first so that the final check sees add_to_chain turn it on. That also holds
        // for the case where the kind is already present and the call returns false.
        rack.module(c.kind).enabled = false;
        EXPECT_EQ(rack.add_to_chain(c.kind), c.inserted);
        EXPECT_EQ(chain_of(rack), c.expected);
        EXPECT_TRUE(rack.module(c.kind).enabled) << "adding always switches the kind on";
    }
}

TEST(RackState, AddingToAFullChainChangesNothing) {
    auto rack = RackState::make_default();
    // The default chain holds kinds 0 to 15, so adding 16 to 20 fills all 21 places with each kind
    // once.
    for (int k = 16; k < 21; ++k) ASSERT_TRUE(rack.add_to_chain(static_cast<K>(k)));
    ASSERT_EQ(rack.chain.size(), 21u);
    rack.module(K::Rotary).enabled = false;
    EXPECT_FALSE(rack.add_to_chain(K::Rotary));  // present: only switched on
    EXPECT_TRUE(rack.module(K::Rotary).enabled);

    // Only a stored chain with a repeat can be full and still miss a kind.
    rack.chain.kinds[*rack.chain.position_of(K::Delay)] = K::Gate;
    rack.module(K::Delay).enabled = false;
    // The snapshot is taken after switching the delay off, so the comparison also proves that a
    // refused add does not turn the kind on.
    const auto full = rack;
    EXPECT_FALSE(rack.add_to_chain(K::Delay));
    EXPECT_EQ(rack, full);
    EXPECT_FALSE(rack.module(K::Delay).enabled);
}

TEST(RackState, MovesRemovesAndSwaps) {
    auto rack = RackState::make_default();
    rack.chain = chain_from({0, 1, 2, 3, 4});

    // The index is the place the kind has after the move. Taking 1 out of 0 1 2 3 4 leaves 0 2 3
    // 4, and putting it in at 3 gives 0 2 3 1 4.
    EXPECT_TRUE(rack.move_in_chain(K::Comp, 3));
    EXPECT_EQ(chain_of(rack), (std::vector<int>{0, 2, 3, 1, 4}));
    EXPECT_TRUE(rack.move_in_chain(K::Drive, 0));
    EXPECT_EQ(chain_of(rack), (std::vector<int>{4, 0, 2, 3, 1}));
    EXPECT_TRUE(rack.move_in_chain(K::Drive, 99));  // beyond the end means last
    EXPECT_EQ(chain_of(rack), (std::vector<int>{0, 2, 3, 1, 4}));
    EXPECT_FALSE(rack.move_in_chain(K::Drive, 4));  // its own place
    // 50 is limited to the last place, where the drive already stands, so nothing changes and the
    // result is false.
    EXPECT_FALSE(rack.move_in_chain(K::Drive, 50));  // already last
    EXPECT_FALSE(rack.move_in_chain(K::Amp, 0));    // absent
    EXPECT_EQ(chain_of(rack), (std::vector<int>{0, 2, 3, 1, 4}));

    // Only the two named kinds trade places; those between them keep their positions, unlike with
    // a move.
    EXPECT_TRUE(rack.swap_in_chain(K::Gate, K::Drive));
    EXPECT_EQ(chain_of(rack), (std::vector<int>{4, 2, 3, 1, 0}));
    // Swapping a kind with itself, or with one that is not in the chain, reports false and leaves
    // the order alone.
    EXPECT_FALSE(rack.swap_in_chain(K::Gate, K::Gate));
    EXPECT_FALSE(rack.swap_in_chain(K::Gate, K::Amp));
    EXPECT_EQ(chain_of(rack), (std::vector<int>{4, 2, 3, 1, 0}));

    // Sets a value and the switch that differ from the defaults, so the checks after the removal
    // can tell a kept slot from a reset one.
    rack.module(K::Boost).values[0] = 9.0f;
    rack.module(K::Boost).enabled = true;
    EXPECT_TRUE(rack.remove_from_chain(K::Boost));
    EXPECT_EQ(chain_of(rack), (std::vector<int>{4, 2, 1, 0}));
    EXPECT_FALSE(rack.remove_from_chain(K::Boost));
    EXPECT_EQ(rack.module(K::Boost).values[0], 9.0f) << "removing keeps the values";
    EXPECT_TRUE(rack.module(K::Boost).enabled) << "removing keeps the switch";
    // Added back, it returns unchanged.
    EXPECT_TRUE(rack.add_to_chain(K::Boost));
    EXPECT_EQ(rack.module(K::Boost).values[0], 9.0f);

    // These five are exactly the kinds left in the chain, so it ends up empty, and moving or
    // removing on an empty chain must simply return false.
    for (K k : {K::Drive, K::Pitch, K::Comp, K::Gate, K::Boost}) EXPECT_TRUE(rack.remove_from_chain(k));
    EXPECT_EQ(rack.chain.size(), 0u);
    EXPECT_FALSE(rack.move_in_chain(K::Gate, 0));
    EXPECT_FALSE(rack.remove_from_chain(K::Gate));
}

TEST(RackState, ChainOrderDedupes) {
    EXPECT_EQ(chain_from({3, 3, 5}).used().size(), 2u);
    auto rack = RackState::make_default();
    // Fills the array directly so that the repeat survives until sanitize runs. The cleared places
    // hold kind 0 but lie beyond the length of 3 and must not show up in the result.
    rack.chain.kinds = {};
    rack.chain.kinds[0] = K::Boost;
    rack.chain.kinds[1] = K::Boost;
    rack.chain.kinds[2] = K::Amp;
    rack.chain.len = 3;
    rack.sanitize();
    EXPECT_EQ(chain_of(rack), (std::vector<int>{3, 5}));
    EXPECT_EQ(rack.chain.len, 2);

    // A stored length above 21 reads as 21; bytes that name no kind are dropped.
    ChainOrder stored;
    // Fills the places in falling order from 20 to 0, then replaces the 17 at index 3 with a byte
    // that names no kind. Dropping it moves the rest up, so index 3 ends up with 16, the dynamic
    // eq, and 20 entries remain.
    for (std::size_t i = 0; i < stored.kinds.size(); ++i) stored.kinds[i] = static_cast<K>(20 - i);
    stored.kinds[3] = static_cast<K>(200);
    stored.len = 250;
    // size() limits what it returns, so a stored length of 250 cannot lead a reader past the 21
    // places even before dedupe has run.
    EXPECT_EQ(stored.size(), 21u);
    stored.dedupe();
    EXPECT_EQ(stored.len, 20);
    EXPECT_FALSE(stored.contains(static_cast<K>(200)));
    EXPECT_EQ(stored.kinds[3], K::DynamicEq);

    // More than 21 kinds: first occurrences, at most 21.
    std::vector<K> many;
    // 63 entries in three identical rounds. The first round already holds all 21 kinds, so the
    // result runs from 20 down to 0 and the later rounds add nothing.
    for (int round = 0; round < 3; ++round) {
        for (int k = 20; k >= 0; --k) many.push_back(static_cast<K>(k));
    }
    const auto chain = ChainOrder::from_kinds(many);
    EXPECT_EQ(chain.len, 21);
    EXPECT_EQ(chain.kinds[0], K::HarmonicTremolo);
    EXPECT_EQ(chain.kinds[20], K::Gate);
    EXPECT_EQ(ChainOrder::from_kinds({}).len, 0);
}

TEST(RackState, SanitizeClampsControlsAndMaster) {
    auto rack = RackState::make_default();
    // Two rules are mixed here: a NaN becomes the default, while a finite value outside the range
    // goes to the nearest limit, as the ceiling of 4 does, which ends at 0.
    rack.master.level_db = kNaN;
    rack.master.tempo_bpm = kNaN;
    rack.master.guard.ceiling_db = 4.0f;
    rack.master.guard.release_ms = kNaN;
    rack.master.guard.mode = fx::PeakGuardMode::TruePeak;
    // Bypass and the guard switch are set to the opposite of their defaults to show that sanitize
    // leaves these settings as they are.
    rack.master.bypass = true;
    rack.master.peak_guard_enabled = false;
    // The reference stays good because sanitize edits the rack in place; the checks after the call
    // read through it.
    auto& gate = rack.module(K::Gate);
    gate.values[0] = 1e9f;   // threshold -80..-18
    gate.values[5] = 2.6f;   // mode: three labels
    gate.values[20] = 5.0f;  // tail beyond the gate's six controls stays
    gate.enabled = false;
    // Rounds to 3 like the gate mode above, but four labels make 3 a valid choice, so it is kept.
    rack.module(K::Drive).values[6] = 2.6f;   // circuit: four labels
    rack.module(K::Comp).values[6] = 7.0f;    // circuit: three labels
    rack.module(K::Amp).values[0] = kNaN;     // gain, default 3
    rack.sanitize();

    EXPECT_EQ(rack.master.level_db, 0.0f);
    EXPECT_EQ(rack.master.tempo_bpm, 120.0f);
    EXPECT_EQ(rack.master.guard.ceiling_db, 0.0f);
    EXPECT_EQ(rack.master.guard.release_ms, 60.0f);
    EXPECT_EQ(rack.master.guard.mode, fx::PeakGuardMode::TruePeak);
    EXPECT_TRUE(rack.master.bypass);
    EXPECT_FALSE(rack.master.peak_guard_enabled);
    EXPECT_EQ(gate.values[0], -18.0f);
    EXPECT_EQ(gate.values[5], 2.0f);  // 2.6 rounds to 3, limited to count - 1
    EXPECT_EQ(gate.values[20], 5.0f);
    EXPECT_FALSE(gate.enabled);
    EXPECT_EQ(rack.module(K::Drive).values[6], 3.0f);
    EXPECT_EQ(rack.module(K::Comp).values[6], 2.0f);
    EXPECT_EQ(rack.module(K::Amp).values[0], 3.0f);

    struct MasterCase {
        float level_db, tempo_bpm, expected_level, expected_tempo;
    };
    // The level is held to -24..12 and the tempo to 40..260. Infinities are treated like NaN and
    // give the defaults 0 and 120, not the limits they point towards.
    const MasterCase cases[] = {
        {-30.0f, 300.0f, -24.0f, 260.0f},
        {20.0f, 10.0f, 12.0f, 40.0f},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.0f, 120.0f},
        {-6.5f, 96.0f, -6.5f, 96.0f},
    };
    for (const auto& c : cases) {
        MasterState m;
        m.level_db = c.level_db;
        m.tempo_bpm = c.tempo_bpm;
        m.sanitize();
        EXPECT_EQ(m.level_db, c.expected_level);
        EXPECT_EQ(m.tempo_bpm, c.expected_tempo);
    }
}

TEST(RackState, ParamsByKeyAndReset) {
    auto rack = RackState::make_default();
    const auto& gate_info = module_kind_info(K::Gate);
    auto& gate = rack.module(K::Gate);
    EXPECT_TRUE(gate.set_param(gate_info, "threshold", -30.0f));
    EXPECT_EQ(gate.get_param(gate_info, "threshold"), -30.0f);
    // True means the key was found, not that the value was stored as given: 1e9 is accepted and
    // becomes -18, and the NaN below is accepted and becomes the default of -50.
    EXPECT_TRUE(gate.set_param(gate_info, "threshold", 1e9f));
    EXPECT_EQ(gate.get_param(gate_info, "threshold"), -18.0f);
    EXPECT_TRUE(gate.set_param(gate_info, "threshold", kNaN));
    EXPECT_EQ(gate.get_param(gate_info, "threshold"), -50.0f);
    const auto before = gate;
    // Keys are case-sensitive, and a key that belongs to another kind is unknown here. In both
    // cases the slot must stay unchanged.
    EXPECT_FALSE(gate.set_param(gate_info, "Threshold", 1.0f));
    EXPECT_FALSE(gate.set_param(gate_info, "ceiling", 1.0f));
    EXPECT_EQ(gate, before);
    EXPECT_EQ(gate.get_param(gate_info, "Threshold"), std::nullopt);

    auto& amp = rack.module(K::Amp);
    const auto& amp_info = module_kind_info(K::Amp);
    ASSERT_TRUE(amp.set_param(amp_info, "model", 2.4f));
    EXPECT_EQ(amp.get_param(amp_info, "model"), 2.0f);

    // Reset restores defaults and the zero tail, keeping the switch as it was.
    amp.values[30] = 4.0f;
    amp.enabled = false;
    rack.reset_module(K::Amp);
    EXPECT_EQ(amp.values, default_module_state(K::Amp).values);
    EXPECT_EQ(amp.values[30], 0.0f);
    EXPECT_FALSE(amp.enabled);
    // The rotary repeats the check with the switch on, since the amp above was off: a reset must
    // keep either state.
    rack.module(K::Rotary).enabled = true;
    rack.module(K::Rotary).values[1] = 0.5f;
    rack.reset_module(K::Rotary);
    EXPECT_TRUE(rack.module(K::Rotary).enabled);
    EXPECT_EQ(rack.module(K::Rotary).values[1], 0.0f);
}

TEST(RackState, ModuleInUse) {
    const auto fresh = RackState::make_default();
    for (std::size_t k = 0; k < first_generation_kind_count; ++k) {
        EXPECT_TRUE(module_in_use(fresh, static_cast<K>(k))) << k;
    }
    // The later kinds count as in use only when something about them differs from a fresh rack,
    // which the cases below take one at a time.
    for (std::size_t k = first_generation_kind_count; k < module_kind_count; ++k) {
        EXPECT_FALSE(module_in_use(fresh, static_cast<K>(k))) << k;
    }
    // A first-generation kind counts even outside the chain and untouched.
    auto no_gate = fresh;
    ASSERT_TRUE(no_gate.remove_from_chain(K::Gate));
    EXPECT_TRUE(module_in_use(no_gate, K::Gate));

    struct Case {
        const char* what;
        void (*edit)(RackState&);
        bool in_use;
    };
    // Each edit starts from a fresh rack and makes one kind of change to the rotary. The first
    // writes to the chain directly, because add_to_chain would also switch the rotary on and hide
    // which of the two counted. NaN differs from any default, so it marks the kind as used.
    const Case cases[] = {
        {"in the chain", [](RackState& r) { r.chain.kinds[r.chain.len++] = K::Rotary; }, true},
        {"switched on", [](RackState& r) { r.module(K::Rotary).enabled = true; }, true},
        {"a used value changed", [](RackState& r) { r.module(K::Rotary).values[2] = 0.5f; }, true},
        {"a tail value changed", [](RackState& r) { r.module(K::Rotary).values[37] = 1.0f; }, true},
        {"a NaN value", [](RackState& r) { r.module(K::Rotary).values[3] = kNaN; }, true},
        {"value set back to its default", [](RackState& r) { r.module(K::Rotary).values[2] = 1.0f; }, false},
        {"added then removed and switched off",
         [](RackState& r) {
             r.add_to_chain(K::Rotary);
             r.remove_from_chain(K::Rotary);
             // Needed because adding switched the rotary on and removing it left the switch alone;
             // without this line the kind would still be in use.
             r.module(K::Rotary).enabled = false;
         },
         false},
    };
    for (const auto& c : cases) {
        auto rack = fresh;
        c.edit(rack);
        EXPECT_EQ(module_in_use(rack, K::Rotary), c.in_use) << c.what;
    }
}

// The audio side and the plug-in's host-parameter path copy, edit and map racks on the
// audio thread, so none of this may touch the heap.
TEST(RackState, CopiesEditsAndMappingsDoNotAllocate) {
    const auto source = RackState::make_default();
    const auto& hpf = module_kind_info(K::Gate).controls[4];
    // The source rack and the first catalogue lookup come before the counter, so anything they
    // might allocate is not charged to the operations under test.
    tv::test::AllocationCounter counter;
    RackState rack = source;
    rack.module(K::Gate).values[4] = hpf.from_normalized(0.3f);
    rack.module(K::Comp).values[0] = module_kind_info(K::Comp).controls[0].clamp(kNaN);
    // volatile forces the result to be stored, so the compiler cannot drop a call whose value is
    // otherwise unused.
    volatile float position = hpf.to_normalized(rack.module(K::Gate).values[4]);
    (void)position;
    // The order keeps each step effective: the rotary has to be in the chain before it can be
    // moved, swapped or removed. Moving it to the front and then swapping it with the gate changes
    // the order both times.
    rack.add_to_chain(K::Rotary);
    rack.move_in_chain(K::Rotary, 0);
    rack.swap_in_chain(K::Rotary, K::Gate);
    rack.remove_from_chain(K::Rotary);
    rack.reset_module(K::Amp);
    rack.sanitize();
    volatile bool used = module_in_use(rack, K::PatternDelay);
    (void)used;
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace tv::engine
