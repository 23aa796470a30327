/*
 * Holds a control bound ahead of time to the same results as looking its key up on each read. The
 * first test walks the whole module catalogue, so a new kind or control is covered without a
 * change here. The second covers a key that the kind lacks.
 */
#include "engine/modules/control_binding.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using tv::engine::BoundControl;
using tv::engine::ControlValues;
using tv::engine::max_module_controls;
using tv::engine::module_catalogue;

// A control bound once reads what a search by key reads, bit for bit, for every control
// of every kind and for values on, inside and outside its range.
TEST(BoundControl, ReadsWhatTheKeySearchReadsForEveryControl) {
    for (const auto& info : module_catalogue()) {
        for (std::size_t i = 0; i < info.controls.size(); ++i) {
            const auto& d = info.controls[i];
            // Bound before any values exist, then reused for each probe: the binding depends on
            // the kind and key alone.
            const BoundControl bound(info.module_kind(), d.key);
            ASSERT_TRUE(bound.bound()) << info.key << "." << d.key;
            std::vector<float> probes{d.default_value, -1000.0f, 1000.0f, 0.49f, 0.5f, 1.5f, 2.5f,
                                      std::numeric_limits<float>::quiet_NaN()};
            if (const auto* c = d.continuous()) probes.insert(probes.end(), {c->min, c->max});
            for (const float v : probes) {
                std::array<float, max_module_controls> values{};
                // The other slots hold 0.25, so a binding that points at the wrong slot returns
                // that instead of the probe.
                values.fill(0.25f);
                values[i] = v;
                const ControlValues view(values);
                // Comparing bit patterns lets a NaN result match itself and tells -0 from +0,
                // which a float comparison would not.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(bound.read(view)),
                          std::bit_cast<std::uint32_t>(tv::engine::read_control(view, info, d.key)))
                    << info.key << "." << d.key << " at " << v;
                if (d.is_choice()) {
                    EXPECT_EQ(bound.choice(view), tv::engine::read_choice(view, info, d.key, d.label_count()))
                        << info.key << "." << d.key << " at " << v;
                }
            }
        }
    }
}

TEST(BoundControl, AKeyTheKindDoesNotHaveReadsZero) {
    const BoundControl missing(tv::engine::ModuleKind::Drive, "no_such_control");
    EXPECT_FALSE(missing.bound());
    std::array<float, max_module_controls> values{};
    // No slot holds zero, so the zeros expected below cannot have been read from the values.
    values.fill(3.0f);
    EXPECT_EQ(missing.read(ControlValues(values)), 0.0f);
    EXPECT_EQ(missing.choice(ControlValues(values)), 0u);
}

}  // namespace
