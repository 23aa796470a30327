// What the drive-type and pitch modules share behind create_module.

#include "engine/chain/rack_module.hpp"

#include "drive_test_support.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::engine {
namespace {

// Both tests loop over this list, so a kind added here has to meet all of their checks.
constexpr ModuleKind kKinds[] = {ModuleKind::Pitch, ModuleKind::Drive, ModuleKind::Amp, ModuleKind::Capture};

TEST(DriveModules, AreMonoAndOnlyTheAmpMetersDrive) {
    for (ModuleKind kind : kKinds) {
        SCOPED_TRACE(module_kind_info(kind).key);
        auto module = create_module(kind, 1024, 48000.0f);
        EXPECT_EQ(module->channel_mode(), ChannelMode::Mono);
        test::ModuleControls(kind).apply(*module);
        module->reset();
        std::vector<float> x = test::sine(220.0, 48000.0, 1024, 0.5);
        module->process_mono(x);
        EXPECT_EQ(module->gain_reduction_db(), 0.0f);
        EXPECT_EQ(module->gate_amount(), 0.0f);
        // The amp has to show a reading after this half-scale tone, while the other kinds must
        // report exactly zero.
        if (kind == ModuleKind::Amp) {
            EXPECT_GT(module->aux_meter(), 0.0f);
        } else {
            EXPECT_EQ(module->aux_meter(), 0.0f);
        }
    }
}

TEST(DriveModules, AudioThreadCallsDoNotAllocate) {
    // The rates run from low to high so that rate-dependent work in applying controls or
    // processing is covered too.
    for (float rate : {8000.0f, 48000.0f, 192000.0f}) {
        for (ModuleKind kind : kKinds) {
            SCOPED_TRACE(testing::Message() << module_kind_info(kind).key << " at " << rate);
            auto module = create_module(kind, 1024, rate);
            test::ModuleControls controls(kind);
            std::vector<float> x = test::noise(1024, 1.0f);
            // Created after the module, controls and buffer, so building them may allocate, while
            // applying, resetting and processing may not.
            tv::test::AllocationCounter counter;
            controls.apply(*module);
            module->reset();
            module->process_mono(x);
            // No kind is required to have all these keys; the lookup below skips the missing ones.
            // Each change is applied to a module that has already processed audio.
            for (const char* key : {"gain", "mix", "semitones", "tone", "circuit", "model"}) {
                if (module_kind_info(kind).find_param(key)) controls.set(key, 1.0f).apply(*module);
            }
            module->process_mono(x);
            module->reset();
            // An empty block is a valid call and must not allocate either.
            module->process_mono(std::span<float>(x.data(), 0));
            EXPECT_EQ(counter.allocations(), 0u);
        }
    }
}

}  // namespace
}  // namespace tv::engine
