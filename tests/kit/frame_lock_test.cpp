#include "kit_fixture.hpp"

#include <gtest/gtest.h>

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
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    if (ImGui::GetCurrentContext() != ctx.imgui_context()) ++wrong_context;
                    ImGui::Text("thread %d frame %d", t, f);
                    ctx.write_temp<int>(root_id("frame"), f);
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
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
        reader.join();
    });
    EXPECT_EQ(read_elsewhere, 7);
}

TEST(KitFrameLock, NoContextIsLeftCurrentAfterAFrame) {
    HeadlessKit kit;
    kit.frame({}, [](Context&) {});
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

}  // namespace
}  // namespace tv::kit
