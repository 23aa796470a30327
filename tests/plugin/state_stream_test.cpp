/*
 * Checks that a rack state survives the trip through a host stream and that a bad stream changes
 * nothing. The first tests cover only the framing: a four-byte little-endian count, at most 65536,
 * then that many bytes. The fixture tests pass such streams through the shared controls, the host
 * bridge and the guarded processor, and look for the result in the rack, the engine and the
 * recorded handler calls. While the engine's lock is held, a loaded rack waits for
 * sync_engine_from_shared.
 */
#include "plugin/state_stream.hpp"

#include "host_fakes.hpp"
#include "plugin/state_wire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::plugin {
namespace {

using engine::ModuleKind;
using engine::RackState;
using test::FakeStream;
using test::RecordingHandler;
using Bytes = std::vector<std::uint8_t>;

// Takes the count apart from the chunk so that a test can make them disagree: framed(Bytes(10),
// 11) promises one byte more than follows.
Bytes framed(const Bytes& chunk, std::uint32_t count) {
    Bytes b(4 + chunk.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(count >> (8 * i));
    std::copy(chunk.begin(), chunk.end(), b.begin() + 4);
    return b;
}

TEST(StateStream, WritesLengthThenChunkThroughShortWrites) {
    const Bytes chunk = StateWire::encode(RackState::make_default());
    FakeStream stream({}, 7);
    EXPECT_EQ(write_state_stream(&stream, chunk), vst3::kResultOk);
    EXPECT_EQ(stream.bytes(), framed(chunk, static_cast<std::uint32_t>(chunk.size())));
    // One write for the count and one for the chunk would be two calls, so a higher number shows
    // that the writer went on after partial writes.
    EXPECT_GT(stream.calls, 2);

    FakeStream again(stream.bytes(), 3);
    EXPECT_EQ(read_state_stream(&again), chunk);
}

TEST(StateStream, RefusesWhatItCannotTrust) {
    const Bytes chunk(100, 0xAB);
    EXPECT_EQ(write_state_stream(nullptr, chunk), vst3::kInvalidArgument);
    FakeStream big;
    EXPECT_EQ(write_state_stream(&big, Bytes(65537)), vst3::kInvalidArgument);
    EXPECT_TRUE(big.bytes().empty());

    for (int call : {1, 2}) {
        FakeStream failing;
        failing.fail_at_call = call;
        EXPECT_EQ(write_state_stream(&failing, chunk), vst3::kResultFalse) << call;
    }
    FakeStream over_write;
    over_write.over_report = 1;
    EXPECT_EQ(write_state_stream(&over_write, chunk), vst3::kResultFalse);

    EXPECT_EQ(read_state_stream(nullptr), std::nullopt);
    struct Case {
        const char* what;
        Bytes bytes;
        int fail_at_call;
        vst3::int32 over_report;
    };
    // Each of these must give nullopt, not a partial chunk. 65537 is the first count over the
    // limit; 0xFFFFFFFF would wrap to 3 if the four header bytes were added in 32 bits.
    const Case cases[] = {
        {"short count", {1, 0}, 0, 0},
        {"short chunk", framed(Bytes(10), 11), 0, 0},
        {"failing read", framed(chunk, 100), 2, 0},
        {"count over the limit", framed(Bytes(16), 65537), 0, 0},
        {"largest count", framed(Bytes(16), 0xFFFFFFFFu), 0, 0},
        {"reports more than asked", framed(chunk, 100), 0, 1},
    };
    for (const auto& c : cases) {
        FakeStream stream(c.bytes);
        stream.fail_at_call = c.fail_at_call;
        stream.over_report = c.over_report;
        EXPECT_EQ(read_state_stream(&stream), std::nullopt) << c.what;
        // Nothing is asked for beyond the limit, so nothing that large was allocated.
        EXPECT_LE(stream.largest_read_request, 65536u) << c.what;
    }

    // A count of zero is a valid frame whose result holds an empty vector, which is not the same
    // as nullopt. The limit is inclusive: exactly 65536 bytes are read.
    FakeStream empty(framed({}, 0));
    EXPECT_EQ(read_state_stream(&empty), Bytes{});
    const Bytes largest(65536, 7);
    FakeStream full(framed(largest, 65536), 4096);
    EXPECT_EQ(read_state_stream(&full), largest);
}

struct StateFixture : ::testing::Test {
    std::shared_ptr<ControlsShared> controls = std::make_shared<ControlsShared>(48000);
    std::shared_ptr<HostBridge> bridge = std::make_shared<HostBridge>();
    GuardedProcessor processor{{}, ProcessorEngine::create(48000, RackState::make_default())};
    RecordingHandler handler;

    void SetUp() override { bridge->set_component_handler(&handler); }
    // Runs before the members are destroyed, so the bridge is shut down while the handler it was
    // given still exists.
    void TearDown() override { bridge->shutdown(); }
};

TEST_F(StateFixture, GetStateWritesTheCurrentRackAndSetStateBringsItBack) {
    controls->set_param(111, 0.25f);
    FakeStream out;
    EXPECT_EQ(write_state(&out, *controls, *bridge), vst3::kResultOk);
    const Bytes written = out.bytes();
    // 4 bytes of count, then the chunk: 6 for tag and version, 1 for the chain length, 16 for the
    // chain and 4 * 152 for the words.
    EXPECT_EQ(written.size(), 4u + 631u);

    controls->set_param(111, 0.9f);
    FakeStream in(written, 5);
    EXPECT_EQ(load_state(&in, *controls, *bridge, processor, true), vst3::kResultOk);
    EXPECT_FLOAT_EQ(controls->current_rack().master.level_db, 0.25f * 36.0f - 24.0f);
    // The processor was free, so the engine already has the rack.
    EXPECT_FLOAT_EQ(processor.engine.rack.master.level_db, 0.25f * 36.0f - 24.0f);
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(StateFixture, RefusedStateLeavesEverythingAlone) {
    controls->set_param(111, 0.25f);
    const RackState before = controls->current_rack();
    Bytes chunk = StateWire::encode(before);
    // Byte 6 is the chain length, so byte 7 is the first slot, and 21 is no known kind. This frame
    // is intact and fails in decoding; the other two fail in framing, one inside its count, one
    // over the limit.
    chunk[7] = 21;
    for (Bytes bytes : {framed(chunk, static_cast<std::uint32_t>(chunk.size())), Bytes{1, 2}, framed({}, 70000)}) {
        FakeStream in(bytes);
        EXPECT_EQ(read_state(&in, *controls, *bridge, processor, true), vst3::kInvalidArgument);
        EXPECT_EQ(controls->current_rack(), before);
    }
    EXPECT_EQ(read_state(nullptr, *controls, *bridge, processor, true), vst3::kInvalidArgument);
}

TEST_F(StateFixture, GuardModeChangeQueuesOneRestartOnlyWhileActive) {
    auto rack = RackState::make_default();
    rack.master.guard.mode = fx::PeakGuardMode::TruePeak;
    const Bytes chunk = StateWire::encode(rack);
    FakeStream inactive(framed(chunk, static_cast<std::uint32_t>(chunk.size())));
    EXPECT_EQ(load_state(&inactive, *controls, *bridge, processor, false), vst3::kResultOk);
    EXPECT_TRUE(handler.calls().empty());

    // Depends on the first load having left the rack in TruePeak: only then is the default rack a
    // mode change again, now with the active flag set.
    const Bytes live = StateWire::encode(RackState::make_default());
    FakeStream active(framed(live, static_cast<std::uint32_t>(live.size())));
    EXPECT_EQ(load_state(&active, *controls, *bridge, processor, true), vst3::kResultOk);
    EXPECT_EQ(handler.calls(), (std::vector<RecordingHandler::Call>{{3, vst3::kLatencyChanged, 0.0}}));
}

TEST_F(StateFixture, SetStateWhileTheAudioThreadHoldsTheEngineWaitsForTheNextBlock) {
    // An older single edit, not yet taken by the processor.
    controls->set_param(111, 0.1f);
    auto rack = RackState::make_default();
    rack.master.level_db = 6.0f;
    const Bytes chunk = StateWire::encode(rack);
    {
        std::unique_lock held(processor.processor_lock);
        // The load needs its own thread because this one already owns the lock. Joining inside the
        // locked scope proves that read_state returns without it; if it waited for the lock, the
        // join would never finish.
        std::thread host([&] {
            FakeStream in(framed(chunk, static_cast<std::uint32_t>(chunk.size())));
            EXPECT_EQ(read_state(&in, *controls, *bridge, processor, true), vst3::kResultOk);
        });
        host.join();
        EXPECT_FLOAT_EQ(processor.engine.rack.master.level_db, 0.0f);
    }
    // The next block takes the rack; the older single edit is not applied on top.
    sync_engine_from_shared(*controls, processor.engine);
    EXPECT_FLOAT_EQ(processor.engine.rack.master.level_db, 6.0f);
}

}  // namespace
}  // namespace tv::plugin
