#pragma once

#include "engine/rack_module.hpp"

#include <memory>

namespace tv::engine {

// Pass-through stand-in for a module kind whose processing has not been built yet.
// It keeps the kind's channel mode so the chain's layout rules hold.
std::unique_ptr<RackModule> make_placeholder_module(ModuleKind kind, float sample_rate);

}  // namespace tv::engine
