/*
 * Runs kit frames from several threads to check that they take turns on Dear ImGui's single
 * current context. Atomic counters and flags gather what the worker threads see, and the main
 * thread judges them after joining. The other tests check the edges of that lock: memory can be
 * read by another thread during a frame, no context stays current afterwards, and drawn lists are
 * read back per context.
 */
#include "kit_fixture.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// Plug-in editors draw on threads of their own; Dear ImGui's current context is one
// global, so frames of different contexts must take turns.
TEST(KitFrameLock, FramesOfContextsOnSeveralThreadsTakeTurns) {
    constexpr int threads = 4;
    constexpr int frames = 25;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrong_context{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Context context;
            for (int f = 0; f < frames; ++f) {
                FrameInput input;
                input.time = f * 0.016;
                context.run_frame(input, [&](Context& ctx) {
                    // The counter is zero unless another thread is inside its own frame callback,
                    // so a nonzero old value is an overlap.
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    if (ImGui::GetCurrentContext() != ctx.imgui_context()) ++wrong_context;
                    ImGui::Text("thread %d frame %d", t, f);
                    ctx.write_temp<int>(root_id("frame"), f);
                    // Gives up the processor while the frame is open, so a missing lock would let
                    // another thread in and be counted.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
                // The value written inside the frame must still be readable after it, and must be
                // this context's own, although all the threads use the same id.
                EXPECT_EQ(context.read_temp<int>(root_id("frame")), f);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrong_context.load(), 0);
}

TEST(KitFrameLock, MemoryIsReadableFromAnotherThreadDuringAFrame) {
    HeadlessKit kit;
    const Id id = root_id("shared");
    kit.context().write_temp<int>(id, 7);
    std::optional<int> read_elsewhere;
    kit.frame({}, [&](Context& ctx) {
        std::thread reader([&] { read_elsewhere = ctx.read_temp<int>(id); });
        // Joining inside the callback forces the read to finish while the frame is still open. If
        // reading memory had to wait for the frame to end, this would hang.
        reader.join();
    });
    EXPECT_EQ(read_elsewhere, 7);
}

TEST(KitFrameLock, NoContextIsLeftCurrentAfterAFrame) {
    HeadlessKit kit;
    kit.frame({}, [](Context&) {});
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

// An editor thread reads its frame's draw lists after the frame, under the toolkit lock,
// while other editors draw: each sees its own context's lists, and nothing before a frame.
TEST(KitFrameLock, DrawnFrameIsReadUnderTheLockPerContext) {
    Context empty;
    bool called = false;
    empty.read_drawn_frame([&](const ImDrawData&, ImFontAtlas&) { called = true; });
    EXPECT_FALSE(called) << "no frame drawn yet";

    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            HeadlessKit kit;
            for (int f = 0; f < 20; ++f) {
                kit.frame({}, [&](Context&) {
                    // Thread 0 draws to x = 10 and thread 1 to x = 11, so the right edge tells
                    // whose lists were read.
                    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10.0f + t, 10.0f), 0xFF0000FFu);
                });
                float right = 0.0f;
                kit.context().read_drawn_frame([&](const ImDrawData& data, ImFontAtlas&) {
                    for (int l = 0; l < data.CmdListsCount; ++l) {
                        // The greatest x over all the vertices is the rectangle's right edge;
                        // thread 0 would find 11 here if it were given the other context's lists.
                        for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) right = std::max(right, v.pos.x);
                    }
                });
                if (right != 10.0f + t) failed = true;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(failed.load());
}

}  // namespace
}  // namespace tv::kit
