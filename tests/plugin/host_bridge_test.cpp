/*
 * Drives the bridge that carries edit and restart messages from the editor to the host's component
 * handler. Messages wait in a bounded queue until a flush, or skip it when sent directly, and a
 * recording handler shows what arrived and in which order. The tests also cover what the bridge
 * holds on to: its reference to the handler, the registered views and the closed state between
 * shutdown and reopen.
 */
#include "plugin/host_bridge.hpp"

#include "host_fakes.hpp"
#include "plugin/editor_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tv::plugin {
namespace {

using test::RecordingHandler;
using Call = RecordingHandler::Call;

struct BridgeFixture : ::testing::Test {
    std::shared_ptr<ControlsShared> controls = std::make_shared<ControlsShared>();
    std::shared_ptr<HostBridge> bridge = std::make_shared<HostBridge>();
    RecordingHandler handler;

    // The handler is declared after the bridge and so is destroyed first; shutting down here makes
    // the bridge give up its reference while the handler still exists.
    void TearDown() override { bridge->shutdown(); }
};

// The queue holds 4096 messages, so 5000 pushes lose the oldest 904. Each value is its push
// number, which makes the first survivor 904 with id 904 % 272 = 88.
TEST_F(BridgeFixture, FullQueueKeepsTheNewestInOrder) {
    for (std::uint32_t i = 0; i < 5000; ++i) bridge->queue(HostMessage::perform_edit(i % 272, i));
    const auto queued = bridge->queued_messages();
    ASSERT_EQ(queued.size(), 4096u);
    for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i].value, static_cast<double>(904 + i));

    bridge->set_component_handler(&handler);
    bridge->flush();
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 4096u);
    EXPECT_EQ(calls.front(), (Call{1, 904 % 272, 904.0}));
    EXPECT_EQ(calls.back(), (Call{1, 4999 % 272, 4999.0}));
    EXPECT_TRUE(bridge->queued_messages().empty());
}

// The 4096 edits push the restart out of the queue, yet the flush delivers it ahead of them, 4097
// calls in all. The second flush must not send it again.
TEST_F(BridgeFixture, DroppedRestartIsStillDelivered) {
    bridge->queue(HostMessage::restart());
    for (std::uint32_t i = 0; i < 4096; ++i) bridge->queue(HostMessage::begin_edit(1));
    bridge->set_component_handler(&handler);
    bridge->flush();
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 4097u);
    EXPECT_EQ(calls.front(), (Call{3, vst3::kLatencyChanged, 0.0}));
    bridge->flush();
    EXPECT_EQ(handler.calls().size(), 4097u);
}

TEST_F(BridgeFixture, FlushWithoutHandlerDropsTheMessages) {
    bridge->queue(HostMessage::begin_edit(3));
    bridge->flush();
    EXPECT_TRUE(bridge->queued_messages().empty());
    bridge->set_component_handler(&handler);
    bridge->flush();
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(BridgeFixture, HandlerReferencesAreKeptAndGiven) {
    EXPECT_EQ(bridge->set_component_handler(&handler), vst3::kResultOk);
    EXPECT_EQ(handler.refs, 2);
    RecordingHandler other;
    bridge->set_component_handler(&other);
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(other.refs, 2);
    bridge->deliver_now(HostMessage::end_edit(7));
    EXPECT_EQ(other.calls(), (std::vector<Call>{{2, 7, 0.0}}));
    EXPECT_EQ(other.refs, 2);
    // The local handler is destroyed before TearDown runs, so the bridge has to release it here.
    bridge->shutdown();
    EXPECT_EQ(other.refs, 1);
}

TEST_F(BridgeFixture, NothingMovesAfterShutdownUntilReopened) {
    bridge->set_component_handler(&handler);
    test::FakeFrame frame;
    auto view = std::make_shared<EditorHost>();
    view->set_frame(&frame);
    bridge->register_view(view);
    {
        auto gone = std::make_shared<EditorHost>();
        bridge->register_view(gone);
    }
    EditorLink link(controls, bridge);
    link.begin_edit(5);
    bridge->shutdown();
    EXPECT_EQ(frame.refs, 1);  // the view's editor was closed and let its frame go
    EXPECT_EQ(handler.refs, 1);

    link.set_parameter(5, 0.5f);
    link.set_direct_delivery(true);
    link.end_edit(5);
    // The edit begun before the shutdown is gone too, not only those made since.
    EXPECT_TRUE(bridge->queued_messages().empty());
    EXPECT_EQ(bridge->set_component_handler(&handler), vst3::kResultOk);
    EXPECT_EQ(handler.refs, 1);  // stored nothing while closed
    bridge->flush();
    EXPECT_TRUE(handler.calls().empty());

    bridge->reopen();
    // The handler passed in while closed was not kept, so it has to be set again after reopening.
    bridge->set_component_handler(&handler);
    link.set_direct_delivery(false);
    link.set_parameter(5, 0.25f);
    bridge->flush();
    EXPECT_EQ(handler.calls(), (std::vector<Call>{{1, 5, 0.25}}));
}

TEST_F(BridgeFixture, EditorLinkOperations) {
    bridge->set_component_handler(&handler);
    EditorLink link(controls, bridge);
    EXPECT_EQ(link.host_format_name(), "VST3");
    link.note_attach();
    link.note_attach();
    EXPECT_EQ(link.attach_counter(), 2u);
    controls->set_latency(384);
    EXPECT_EQ(link.latency(), 384u);

    link.begin_edit(111);
    link.set_parameter(111, 0.5f);
    link.end_edit(111);
    EXPECT_FLOAT_EQ(link.snapshot().rack.master.level_db, -6.0f);

    auto rack = engine::RackState::make_default();
    link.apply_rack(rack);  // same guard mode: no restart
    rack.master.guard.mode = fx::PeakGuardMode::TruePeak;
    // Only this second rack changes the guard mode, which accounts for the one restart at the end
    // of the list.
    link.apply_rack(rack);
    bridge->flush();
    EXPECT_EQ(handler.calls(),
              (std::vector<Call>{{0, 111, 0.0}, {1, 111, 0.5}, {2, 111, 0.0}, {3, vst3::kLatencyChanged, 0.0}}));

    // Direct delivery goes out at once; the next attach clears it.
    link.set_direct_delivery(true);
    link.begin_edit(1);
    EXPECT_EQ(handler.calls().size(), 5u);
    link.note_attach();
    link.begin_edit(2);
    EXPECT_EQ(handler.calls().size(), 5u);
    EXPECT_EQ(bridge->queued_messages().size(), 1u);
}

}  // namespace
}  // namespace tv::plugin
