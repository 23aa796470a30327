/*
 * Drives seven module kinds through the common rack-module interface, building each with the
 * factory so that no concrete class is named. One test counts heap allocations while controls
 * change, state is reset and audio runs in mono and stereo; the other runs at 1000 Hz and checks
 * that the output stays finite. Audio is processed in place, so a later call works on what the
 * earlier one left.
 */
#include "engine/chain/rack_module.hpp"

#include "module_test_support.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tv::engine::ChannelMode;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;

// The real-time operations of every module kind built here: no heap traffic.
TEST(DynamicsToneModules, RealTimeOperationsNeverAllocate) {
    struct Case {
        ModuleKind kind;
        ChannelMode mode;
    };
    const Case cases[] = {
        {ModuleKind::Gate, ChannelMode::Mono},    {ModuleKind::Comp, ChannelMode::Either},
        {ModuleKind::Boost, ChannelMode::Mono},   {ModuleKind::Eq, ChannelMode::Mono},
        {ModuleKind::Cab, ChannelMode::Mono},     {ModuleKind::Exciter, ChannelMode::Mono},
        {ModuleKind::Limiter, ChannelMode::Stereo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tv::engine::module_kind_info(c.kind).key);
        auto module = tv::engine::create_module(c.kind, 1024, 48000.0f);
        ASSERT_EQ(module->channel_mode(), c.mode);
        Controls first(c.kind), second(c.kind);
        for (std::size_t i = 0; i < first.info.controls.size(); ++i) {
            // Move every control so each one's redesign path runs.
            const auto& d = first.info.controls[i];
            const auto* range = d.continuous();
            // A continuous control goes to 80 percent of its span, so a range of 20 to 220 would
            // give 180; the others have no range to scale and go one above their default.
            second.values[i] = range ? range->min + (range->max - range->min) * 0.8f : d.default_value + 1.0f;
        }
        std::vector<float> left = tv::engine::test::sine(220.0f, 0.5f, 48000.0f, 1024);
        std::vector<float> right = left;

        // The module, both control sets and both buffers exist before the counter does, so only
        // the calls below are counted.
        tv::test::AllocationCounter counter;
        first.apply(*module);
        module->reset();
        module->process_mono(left);
        module->process_stereo(left, right);
        second.apply(*module);
        module->process_mono(left);
        module->process_stereo(left, right);
        module->reset();
        (void)module->gain_reduction_db();
        (void)module->gate_amount();
        (void)module->aux_meter();
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(module->aux_meter(), 0.0f);
    }
}

TEST(DynamicsToneModules, WorkAtTheLowestRate) {
    for (ModuleKind kind : {ModuleKind::Gate, ModuleKind::Comp, ModuleKind::Boost, ModuleKind::Eq, ModuleKind::Cab,
                            ModuleKind::Exciter, ModuleKind::Limiter}) {
        SCOPED_TRACE(tv::engine::module_kind_info(kind).key);
        auto module = tv::engine::create_module(kind, 1024, 1000.0f);
        tv::engine::test::prepare(*module, Controls(kind));
        // The sine is laid out for 8000 Hz, 0.055 cycles per sample, which a module running at
        // 1000 Hz sees as 55 Hz, well under its 500 Hz limit.
        std::vector<float> left = tv::engine::test::sine(440.0f, 0.5f, 8000.0f, 2048), right = left;
        module->process_mono(left);
        module->process_stereo(left, right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        }
    }
}

}  // namespace
