#include "plugin/plugin_view.hpp"

#include "host_fakes.hpp"
#include "plugin/editor_session.hpp"
#include "plugin/plugin_component.hpp"

#include <tv_test/sanitizer_slowdown.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" tv::plugin::vst3::IPluginFactory* GetPluginFactory();

namespace tv::plugin::vst3 {
// Found by argument lookup for the comparisons below.
bool operator==(const ViewRect& a, const ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace tv::plugin::vst3

namespace tv::plugin {
namespace {

using namespace vst3;
using namespace std::chrono_literals;
using test::FakeFrame;
using test::FakeRunLoop;
using test::RecordingHandler;

// What the stand-in editors saw, shared by every session of a test.
struct StandIn {
    std::mutex m;
    // Notified for a new start and a new event, but not when opened or ended rises, so a wait on
    // those two would sleep on.
    std::condition_variable changed;
    bool refuse = false;
    // Counts windows handed out by the hook, so it rises before the matching entry in starts,
    // which the editor thread adds once it runs.
    int opened = 0;
    int ended = 0;
    std::vector<EditorStart> starts;
    std::vector<EditorEvent> events;
    std::vector<std::string> thread_names;
    // The link from the latest accepted hook call, kept so that a test can make edits as the
    // editor would.
    std::shared_ptr<EditorLink> link;
    // A borrowed pointer that run does not reset at its end, so use it only while that session is
    // open.
    EditorChannel* channel = nullptr;  // the last started editor's, while it runs

    // Counts over every session of the test, so a test with several sessions compares against an
    // earlier reading.
    int closes() {
        std::lock_guard lock(m);
        return static_cast<int>(std::count(events.begin(), events.end(), EditorEvent::close()));
    }
    int ended_count() {
        std::lock_guard lock(m);
        return ended;
    }
    // Editors start on their own thread; waits (bounded) until n have.
    void wait_started(std::size_t n) {
        // The count is cumulative: a test's second session needs n = 2. A timeout is not reported
        // here, so callers check starts or the channel afterwards.
        std::unique_lock lock(m);
        changed.wait_for(lock, 10s, [&] { return starts.size() >= n; });
    }
    // Events arrive on the editor thread; waits (bounded) until n have come.
    std::vector<EditorEvent> wait_events(std::size_t n) {
        // Returns a copy taken under the lock. After a timeout it holds fewer than n events, which
        // makes the caller's comparison fail instead of hanging the test.
        std::unique_lock lock(m);
        changed.wait_for(lock, 10s, [&] { return events.size() >= n; });
        return events;
    }
};

// The hook and the editor thread reach the running test's record through this pointer. Sessions
// must therefore have ended before TearDown sets it back to null.
StandIn* stand_in = nullptr;

// Records its start and every event until Close, then lingers a little before
// ending, so a close that returned early would be seen.
class StandInWindow : public EditorWindow {
public:
    void run(EditorChannel& channel, const EditorStart& start) override {
        // Linux thread names hold at most 15 characters and a terminator, so 16 bytes take any of
        // them.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard lock(stand_in->m);
            stand_in->starts.push_back(start);
            stand_in->thread_names.emplace_back(name);
            stand_in->channel = &channel;
            stand_in->changed.notify_all();
        }
        for (;;) {
            // The wait is bounded so that the loop also notices a channel that ended without a
            // Close. An empty result can mean a plain timeout, which is why the two checks below
            // decide whether to leave.
            const auto event = channel.receive_for(25ms);
            if (!event) {
                if (channel.closed() || channel.sender_gone()) break;
                continue;
            }
            // Locked only once an event is in hand: holding the mutex during the wait above would
            // block the test thread's own readings of the record.
            std::lock_guard lock(stand_in->m);
            stand_in->events.push_back(*event);
            stand_in->changed.notify_all();
            if (event->kind == EditorEventKind::Close) break;
        }
        std::this_thread::sleep_for(30ms);
        std::lock_guard lock(stand_in->m);
        // Counted as the last step, after the pause, so a test that reads ended straight after a
        // close sees the rise only if the close waited for this thread.
        ++stand_in->ended;
    }
};

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        stand_in = &seen;
        // The first registration wins, so a hook left by an earlier test has to go before this one
        // can be accepted.
        clear_editor_window_hook_for_test();
        // Called when a session opens. Returning null refuses the editor and leaves opened and
        // link as they were.
        ASSERT_TRUE(register_editor_window_hook([](std::shared_ptr<EditorLink> link) -> std::unique_ptr<EditorWindow> {
            std::lock_guard lock(stand_in->m);
            if (stand_in->refuse) return nullptr;
            ++stand_in->opened;
            stand_in->link = std::move(link);
            return std::make_unique<StandInWindow>();
        }));
        ASSERT_EQ(edit->setComponentHandler(&handler), kResultOk);
        // Needs the hook registered above: without one, createView gives null.
        view = edit->createView("editor");
        ASSERT_NE(view, nullptr);
        void* found = nullptr;
        // The query hands out a reference of its own, so scaling and view are each released
        // separately.
        ASSERT_EQ(view->queryInterface(reinterpret_cast<const char*>(IPlugViewContentScaleSupport::iid.data()), &found),
                  kResultOk);
        scaling = static_cast<IPlugViewContentScaleSupport*>(found);
    }
    void TearDown() override {
        // A test may already have given up both pointers through release_view, hence the null
        // checks. Releasing the view and the component can close an open session, whose thread
        // still writes to the record, so this comes before stand_in is cleared.
        if (scaling != nullptr) scaling->release();
        if (view != nullptr) view->release();
        icomp->release();
        {
            std::lock_guard lock(seen.m);
            seen.link.reset();
        }
        clear_editor_window_hook_for_test();
        stand_in = nullptr;
    }

    ViewRect size() {
        ViewRect r{};
        EXPECT_EQ(view->getSize(&r), kResultOk);
        return r;
    }
    // The window number itself travels in the pointer argument; it is not the address of anything.
    tresult attach_x11(std::uintptr_t window = 0x2a00007) {
        return view->attached(reinterpret_cast<void*>(window), "X11EmbedWindowID");
    }
    // Both references must go for the view to see its last release. The nulls keep TearDown from
    // releasing them a second time.
    void release_view() {
        scaling->release();
        scaling = nullptr;
        view->release();
        view = nullptr;
    }

    StandIn seen;
    RecordingHandler handler;
    FakeRunLoop run_loop;
    // Keeps the address of run_loop, which is therefore declared first and destroyed later.
    FakeFrame frame{&run_loop};
    // Created with one reference. The two interface pointers below are casts that add none, so the
    // single release in TearDown balances it.
    PluginComponent* component = PluginComponent::create();
    IComponent* icomp = static_cast<IComponent*>(component);
    IEditController* edit = static_cast<IEditController*>(component);
    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* scaling = nullptr;
};

TEST_F(ViewFixture, PlatformTypesAndInterfaces) {
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("ZenvikFrameSurface"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kInvalidArgument);
    EXPECT_EQ(view->canResize(), kResultTrue);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);

    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(scaling->queryInterface(reinterpret_cast<const char*>(FUnknown::iid.data()), &a), kResultOk);
    EXPECT_EQ(view->queryInterface(reinterpret_cast<const char*>(IPlugView::iid.data()), &b), kResultOk);
    // An object has one identity: asking for FUnknown through the scaling interface gives the same
    // pointer as asking the view for IPlugView.
    EXPECT_EQ(a, static_cast<void*>(view));
    EXPECT_EQ(a, b);
    // The two interfaces sit at different addresses within one object, so a void pointer to one
    // must not be cast to the other.
    EXPECT_NE(static_cast<void*>(scaling), static_cast<void*>(view));
    static_cast<FUnknown*>(a)->release();
    static_cast<FUnknown*>(b)->release();
    // Starts as non-null so that the check below proves a refused query writes null.
    void* none = &a;
    EXPECT_EQ(view->queryInterface(reinterpret_cast<const char*>(IPlugFrame::iid.data()), &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(view->queryInterface(nullptr, &none), kInvalidArgument);
}

TEST_F(ViewFixture, SizeModel) {
    EXPECT_EQ(size(), (ViewRect{0, 0, 1180, 760}));
    ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
    EXPECT_EQ(size(), (ViewRect{0, 0, 2360, 1520}));
    // At scale 2 the smallest size is 1880 x 1240, that is 940 x 620 logical. Both sides of this
    // 1000 x 1000 rectangle fall short and are raised.
    ViewRect small{0, 0, 1000, 1000};
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultOk);
    EXPECT_EQ(small, (ViewRect{0, 0, 1880, 1240}));
    // Already 2990 x 1980, above the minimum on both sides, so neither the size nor the position
    // is touched.
    ViewRect large{10, 20, 3000, 2000};
    EXPECT_EQ(view->checkSizeConstraint(&large), kResultOk);
    EXPECT_EQ(large, (ViewRect{10, 20, 3000, 2000}));
    // Widening to the minimum would put right at 2147483000 + 1880 = 2147484880, past the 32-bit
    // limit, so it stops at 2147483647.
    ViewRect near_limit{2147483000, 0, 2147483100, 10};
    EXPECT_EQ(view->checkSizeConstraint(&near_limit), kResultOk);
    EXPECT_EQ(near_limit.right, 2147483647);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);

    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    // The host's rectangle is 1500 x 900 in scaled pixels, stored as 1000 x 600 logical; its
    // position is dropped. Height 600 is below the minimum of 620, which onSize does not enforce.
    ViewRect host_size{100, 50, 1600, 950};
    EXPECT_EQ(view->onSize(&host_size), kResultOk);
    EXPECT_EQ(size(), (ViewRect{0, 0, 1500, 900}));
    ASSERT_EQ(scaling->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_EQ(size(), (ViewRect{0, 0, 1000, 600}));  // the stored logical size

    // Width and height come out as -500 and are held at 1, so the view never reports an empty or
    // negative size here.
    ViewRect inverted{500, 500, 0, 0};
    EXPECT_EQ(view->onSize(&inverted), kResultOk);
    EXPECT_EQ(size(), (ViewRect{0, 0, 1, 1}));
    // The width is 4294967295, which does not fit a 32-bit integer, so the result is held at the
    // largest value. The left edge is written as a subtraction because 2147483648 does not fit an
    // int literal.
    ViewRect widest{-2147483647 - 1, 0, 2147483647, 10};
    EXPECT_EQ(view->onSize(&widest), kResultOk);
    EXPECT_EQ(size().right, 2147483647);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
}

TEST_F(ViewFixture, ContentScaleRangeAndResizeRequests) {
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    // One reference is the test's own, the other is held by the view until the frame is replaced
    // or cleared.
    EXPECT_EQ(frame.refs, 2);
    // Values just outside the accepted range of 0.5 to 4.0, and ones a simple bounds check can
    // miss: NaN compares false with both bounds.
    for (float refused : {0.4f, 4.01f, std::nanf(""), INFINITY, -1.0f}) {
        EXPECT_EQ(scaling->setContentScaleFactor(refused), kInvalidArgument) << refused;
    }
    EXPECT_TRUE(frame.resizes.empty());
    EXPECT_EQ(scaling->setContentScaleFactor(4.0f), kResultOk);
    // Repeating the current factor asks for nothing, so one resize is recorded for two calls: 1180
    // x 4 = 4720 by 760 x 4 = 3040.
    EXPECT_EQ(scaling->setContentScaleFactor(4.0f), kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0], (ViewRect{0, 0, 4720, 3040}));
    EXPECT_EQ(scaling->setContentScaleFactor(0.5f), kResultOk);
    ASSERT_EQ(frame.resizes.size(), 2u);
    EXPECT_EQ(frame.resizes[1], (ViewRect{0, 0, 590, 380}));
    EXPECT_EQ(size(), (ViewRect{0, 0, 590, 380}));
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.refs, 1);
    EXPECT_EQ(scaling->setContentScaleFactor(1.0f), kResultOk);  // no frame: nothing to ask
    EXPECT_EQ(frame.resizes.size(), 2u);
}

TEST_F(ViewFixture, AttachOpensOneSessionWithATimerAndForwardsEvents) {
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(attach_x11(), kResultOk);
    ASSERT_EQ(run_loop.registrations, 1);
    ASSERT_EQ(run_loop.timers.size(), 1u);
    EXPECT_EQ(run_loop.intervals, (std::vector<TimerInterval>{16}));

    EXPECT_EQ(attach_x11(0x99), kResultFalse);  // the first session stays
    // Bad arguments are reported as such even while a session is open, so they are checked before
    // the view looks at whether it is already attached.
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(1), "Cocoa"), kInvalidArgument);
    EXPECT_EQ(run_loop.registrations, 1);

    ViewRect host_size{0, 0, 1500, 900};
    view->onSize(&host_size);
    view->onFocus(1);
    scaling->setContentScaleFactor(2.0f);
    seen.wait_started(1);
    // The comparison also fixes the order. The resize carries the host's scaled pixels, 1500 x
    // 900, not the stored logical size.
    const auto events = seen.wait_events(3);
    EXPECT_EQ(events, (std::vector<EditorEvent>{EditorEvent::resize(1500, 900), EditorEvent::focus(true),
                                                 EditorEvent::content_scale(2.0f)}));
    {
        std::lock_guard lock(seen.m);
        EXPECT_EQ(seen.opened, 1);
        ASSERT_EQ(seen.starts.size(), 1u);
        const EditorStart& start = seen.starts[0];
        ASSERT_TRUE(std::holds_alternative<X11Parent>(start.parent));
        EXPECT_EQ(std::get<X11Parent>(start.parent).window, 0x2a00007u);
        // The start holds the size and scale at the moment of attaching, 1180 x 1.5 = 1770 by 760
        // x 1.5 = 1140; the later resize and scale change reach the editor as events.
        EXPECT_EQ(start.width, 1770u);
        EXPECT_EQ(start.height, 1140u);
        EXPECT_FLOAT_EQ(start.scale, 1.5f);
        EXPECT_EQ(start.editor_number, 1u);
        // "tessarvolind-editor-1" as far as Linux keeps thread names.
        EXPECT_EQ(seen.thread_names[0], "tessarvolind-ed");
    }

    // The editor's edits wait in the queue until the run loop ticks.
    seen.link->begin_edit(111);
    seen.link->set_parameter(111, 0.25f);
    seen.link->end_edit(111);
    EXPECT_TRUE(handler.calls().empty());
    run_loop.tick();
    // Each entry is method, parameter and value: 0 begins the edit, 1 carries the new value, 2
    // ends it.
    EXPECT_EQ(handler.calls(), (std::vector<RecordingHandler::Call>{{0, 111, 0.0}, {1, 111, 0.25}, {2, 111, 0.0}}));
    EXPECT_DOUBLE_EQ(edit->getParamNormalized(111), 0.25);

    // A new frame moves the timer to its run loop.
    FakeRunLoop other_loop;
    FakeFrame other_frame{&other_loop};
    ASSERT_EQ(view->setFrame(&other_frame), kResultOk);
    EXPECT_EQ(run_loop.unregistrations, 1);
    EXPECT_TRUE(run_loop.timers.empty());
    // The view also holds a reference to the run loop while its timer is registered, and gives it
    // back together with the timer.
    EXPECT_EQ(run_loop.refs, 1);
    EXPECT_EQ(frame.refs, 1);
    EXPECT_EQ(other_loop.timers.size(), 1u);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(other_loop.unregistrations, 1);
    EXPECT_TRUE(other_loop.timers.empty());
    EXPECT_EQ(other_loop.refs, 1);
    // Removing lets go of the frame too, which is why the next attach has no run loop to put a
    // timer on.
    EXPECT_EQ(other_frame.refs, 1);
    EXPECT_EQ(seen.closes(), 1);
    EXPECT_EQ(seen.ended_count(), 1);  // joined before removed returned

    // Attached again: a new session and editor number, no timer without a frame.
    ASSERT_EQ(attach_x11(), kResultOk);
    EXPECT_EQ(other_loop.registrations, 1);
    seen.wait_started(2);
    EXPECT_EQ(view->removed(), kResultOk);
    std::lock_guard lock(seen.m);
    EXPECT_EQ(seen.opened, 2);
    EXPECT_EQ(seen.starts.back().editor_number, 2u);
}

TEST_F(ViewFixture, FrameSurfaceRecordsAreChecked) {
    auto present = [](void*, const std::uint32_t*, std::uint32_t, std::uint32_t) {};
    auto poll = [](void*, FrameSurfaceEvent*, std::uint32_t) -> std::uint32_t { return 0; };
    auto wait = [](void*, std::uint32_t) -> std::uint8_t { return 0; };
    auto cursor = [](void*, std::uint32_t) {};
    int context = 0;
    const FrameSurfaceRecord good{1, 48, &context, present, poll, wait, cursor};

    struct Case {
        const char* what;
        FrameSurfaceRecord record;
    };
    // Each copy breaks one thing about the accepted record, so a refusal can be traced to that
    // field.
    FrameSurfaceRecord v2 = good, short_record = good, no_cursor = good, no_present = good;
    v2.version = 2;
    short_record.size = 40;
    no_cursor.set_cursor = nullptr;
    no_present.present = nullptr;
    for (const Case& c : {Case{"version 2", v2}, Case{"size 40", short_record}, Case{"no set_cursor", no_cursor},
                          Case{"no present", no_present}}) {
        EXPECT_EQ(view->attached(const_cast<FrameSurfaceRecord*>(&c.record), "ZenvikFrameSurface"), kInvalidArgument)
            << c.what;
    }
    // The records were turned down before the hook was asked for an editor.
    EXPECT_EQ(seen.opened, 0);

    FrameSurfaceRecord larger = good;
    // A size above 48 is accepted while 40 is refused, so a host may pass a record that has grown
    // at its end.
    larger.size = 64;
    ASSERT_EQ(view->attached(&larger, "ZenvikFrameSurface"), kResultOk);
    larger.context = nullptr;  // the view took a copy
    seen.wait_started(1);
    {
        std::lock_guard lock(seen.m);
        ASSERT_EQ(seen.starts.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<FrameSurfaceRecord>(seen.starts[0].parent));
        EXPECT_EQ(std::get<FrameSurfaceRecord>(seen.starts[0].parent).context, &context);
    }
    EXPECT_TRUE(static_cast<PluginView*>(view)->frame_surface_mode());
    EXPECT_EQ(view->removed(), kResultOk);
    // The mode belongs to the attachment and goes back to false with it.
    EXPECT_FALSE(static_cast<PluginView*>(view)->frame_surface_mode());
}

TEST_F(ViewFixture, ARefusingEditorLeavesTheViewClosed) {
    // Set without the lock, which is fine while no editor thread has been started.
    seen.refuse = true;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(attach_x11(), kResultFalse);
    EXPECT_EQ(run_loop.registrations, 0);
    EXPECT_TRUE(seen.starts.empty());
    // The refusal must leave nothing half open, or this second attach would be turned away as
    // already attached.
    seen.refuse = false;
    EXPECT_EQ(attach_x11(), kResultOk);
    EXPECT_EQ(run_loop.registrations, 1);
}

// removed, the last release of the view and terminate of the component each
// close the session once, and later ones find nothing left to close.
TEST_F(ViewFixture, EveryWayOutClosesTheSessionOnce) {
    enum class Way { Removed, FinalRelease, Terminate };
    for (Way way : {Way::Removed, Way::FinalRelease, Way::Terminate}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Every round ends with the view released, so the second and third rounds make a new one
        // while the first uses the one from SetUp.
        if (view == nullptr) {
            view = edit->createView("editor");
            ASSERT_NE(view, nullptr);
            void* found = nullptr;
            view->queryInterface(reinterpret_cast<const char*>(IPlugViewContentScaleSupport::iid.data()), &found);
            scaling = static_cast<IPlugViewContentScaleSupport*>(found);
        }
        // The record keeps counting across rounds, so each round is judged by the difference.
        const int closes_before = seen.closes();
        const int ended_before = seen.ended_count();
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(attach_x11(), kResultOk);
        // Earlier sessions have all ended by now, so their number plus one is the start to wait
        // for: in the third round, 2 + 1 = 3.
        seen.wait_started(static_cast<std::size_t>(ended_before) + 1);
        switch (way) {
            case Way::Removed: view->removed(); break;
            case Way::FinalRelease: release_view(); break;
            // The view is still held here, so the component has to reach it and close its session,
            // timer and frame included.
            case Way::Terminate: icomp->terminate(); break;
        }
        EXPECT_EQ(seen.closes(), closes_before + 1);
        EXPECT_EQ(seen.ended_count(), ended_before + 1);
        EXPECT_TRUE(run_loop.timers.empty());
        EXPECT_EQ(run_loop.refs, 1);
        EXPECT_EQ(frame.refs, 1);
        if (view != nullptr) {
            // A second way out after the first; the close count below must not rise again.
            view->removed();
            release_view();
        }
        EXPECT_EQ(seen.closes(), closes_before + 1);
    }
    // After terminate no view is made, and none attaches.
    EXPECT_EQ(edit->createView("editor"), nullptr);
    // Initializing again makes the component usable, so views can be created once more. Both
    // pointers are fetched anew because TearDown releases them.
    ASSERT_EQ(icomp->initialize(nullptr), kResultOk);
    view = edit->createView("editor");
    EXPECT_NE(view, nullptr);
    if (view) {
        void* found = nullptr;
        view->queryInterface(reinterpret_cast<const char*>(IPlugViewContentScaleSupport::iid.data()), &found);
        scaling = static_cast<IPlugViewContentScaleSupport*>(found);
    }
}

TEST_F(ViewFixture, AViewOfATerminatedComponentDoesNotAttach) {
    // This view was made before terminate, so the refusal has to come from attaching, and it comes
    // before the hook is called.
    ASSERT_EQ(icomp->terminate(), kResultOk);
    EXPECT_EQ(attach_x11(), kResultFalse);
    EXPECT_EQ(seen.opened, 0);
}

TEST(PluginViewWithoutEditor, NoHookGivesNoView) {
    // The hook is shared by the whole process, and this test has no fixture to clear it.
    clear_editor_window_hook_for_test();
    // As the host makes it: the factory's set-up registers no editor in this build.
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    void* made = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(plugin_class_id.data()),
                                      reinterpret_cast<const char*>(IEditController::iid.data()), &made),
              kResultOk);
    auto* controller = static_cast<IEditController*>(made);
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_FALSE(editor_window_hook_registered());
    controller->release();
    factory->release();

    PluginComponent* component = PluginComponent::create();
    EXPECT_EQ(static_cast<IEditController*>(component)->createView("editor"), nullptr);
    // Opening a session directly fails the same way, so the check does not rest on createView
    // alone.
    EXPECT_EQ(EditorSession::open(std::make_shared<EditorLink>(std::make_shared<ControlsShared>(),
                                                               std::make_shared<HostBridge>()),
                                  X11Parent{1}, 10, 10, 1.0f),
              nullptr);
    static_cast<IComponent*>(component)->release();
}

// The host's timer wakes the editor only when the plug-in's state has something new to
// show; the stand-in editor never takes its wakes, so each tick's shows.
TEST_F(ViewFixture, TimerTicksWakeTheEditorOnlyForChanges) {
    auto controls = std::make_shared<ControlsShared>();
    // Opened without a view or run loop, so ticks happen exactly where the test makes them, and
    // the controls can be changed directly.
    auto session = EditorSession::open(std::make_shared<EditorLink>(controls, std::make_shared<HostBridge>()),
                                       X11Parent{1}, 10, 10, 1.0f);
    ASSERT_NE(session, nullptr);
    seen.wait_started(1);
    EditorChannel* channel = nullptr;
    {
        std::lock_guard lock(seen.m);
        // Set in the same locked step as the entry in starts, so it is in place once the wait
        // above has seen that entry.
        channel = seen.channel;
    }
    ASSERT_NE(channel, nullptr);
    ASSERT_GE(channel->wake_fd(), 0);
    // Polls with a zero timeout and then takes the wake, so each call answers for the time since
    // the previous one. Calling it twice for one tick would lose the answer.
    const auto woken = [&] {
        pollfd p{channel->wake_fd(), POLLIN, 0};
        const bool readable = ::poll(&p, 1, 0) == 1;
        channel->take_wake();
        return readable;
    };
    EXPECT_FALSE(channel->ticking()) << "before the first tick the editor looks by itself";
    session->tick();
    EXPECT_TRUE(channel->ticking());
    EXPECT_TRUE(woken()) << "the first tick";
    session->tick();
    EXPECT_FALSE(woken()) << "nothing changed";

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Each change must give one wake at the next tick and none at the tick after, which shows that
    // the session remembers what it last reported.
    const Case changes[] = {
        {"a host edit", [&] { controls->record_param(111, 0.75f); }},
        {"a whole rack", [&] { controls->set_rack(engine::RackState::make_default()); }},
        {"a loaded state", [&] { controls->note_host_load(std::nullopt); }},
        {"a new latency", [&] { controls->set_latency(64); }},
    };
    for (const Case& c : changes) {
        c.change();
        session->tick();
        EXPECT_TRUE(woken()) << c.what;
        session->tick();
        EXPECT_FALSE(woken()) << "after " << c.what;
    }
    // The host starts the audio; blocks that keep coming change nothing shown, and none for
    // a while is the host stopping.
    const auto block_at = std::chrono::steady_clock::now();
    controls->note_processed_block();
    session->tick();
    EXPECT_TRUE(woken()) << "the host started";
    controls->note_processed_block();
    session->tick();
    // On a slow machine the pause before this tick can itself look like a stopped host, so the
    // quiet check is made only if the time was short enough. Otherwise any wake stays pending for
    // the wait below.
    const bool ticked_in_time = std::chrono::steady_clock::now() - block_at < EditorSession::host_stopped_after;
    if (ticked_in_time) EXPECT_FALSE(woken()) << "the audio runs on";
    EXPECT_TRUE(tv::test::wait_for([&] {
        session->tick();
        return woken();
    }, EditorSession::host_stopped_after * 4, 10ms)) << "the host stopped";

    // No tick follows, so the wake must come from sending the event itself.
    session->send_event(EditorEvent::close());
    EXPECT_TRUE(woken()) << "a close wakes the editor at once";
    // The editor thread writes to the fixture's record until it ends, so the session is closed
    // before the fixture goes.
    session->close();
}

TEST(EditorChannel, ASenderWaitsWhileEightArePendingAndNeverForAnEndedThread) {
    EditorChannel channel;
    // Eight events fit without a receiver; the ninth, sent below, has to wait for room.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(channel.send(EditorEvent::focus(i % 2 == 0)));
    std::atomic<bool> ninth_sent{false};
    std::thread sender([&] {
        channel.send(EditorEvent::resize(9, 9));
        ninth_sent = true;
    });
    // Gives the sender time to reach its wait, so that a send that did not block would show.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ninth_sent);
    // Takes the event for i = 0 and so frees one place, which lets the ninth through. The loop
    // below therefore starts at 1, and the resize comes out last.
    ASSERT_TRUE(channel.try_receive().has_value());
    sender.join();
    EXPECT_TRUE(ninth_sent);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(channel.try_receive(), EditorEvent::focus(i % 2 == 0));
    EXPECT_EQ(channel.try_receive(), EditorEvent::resize(9, 9));
    EXPECT_FALSE(channel.receive_for(1ms).has_value());

    for (int i = 0; i < 8; ++i) channel.send(EditorEvent::close());
    // The channel is full again, so this send waits until the receiver is dropped and then returns
    // false. If dropping did not wake it, the join would hang.
    std::thread blocked([&] { EXPECT_FALSE(channel.send(EditorEvent::close())); });
    channel.drop_receiver();
    blocked.join();
    // With the receiver gone a send fails at once, although nobody took the eight events sent
    // before.
    EXPECT_FALSE(channel.send(EditorEvent::focus(true)));
}

TEST(EditorHook, TheFirstRegistrationStays) {
    clear_editor_window_hook_for_test();
    // A null hook is refused without using up the place, so the next registration still succeeds.
    EXPECT_FALSE(register_editor_window_hook(nullptr));
    EXPECT_TRUE(register_editor_window_hook([](std::shared_ptr<EditorLink>) { return nullptr; }));
    EXPECT_FALSE(register_editor_window_hook([](std::shared_ptr<EditorLink>) { return nullptr; }));
    EXPECT_TRUE(editor_window_hook_registered());
    clear_editor_window_hook_for_test();
    EXPECT_FALSE(editor_window_hook_registered());
}

}  // namespace
}  // namespace tv::plugin
