#pragma once

// Everything that depends on a node's kind beyond its descriptors: the storage
// its kernel takes, how the kernel state is built, stepped, run and reset.
//
// Adding a kernel for a node kind:
//  1. runtime.hpp: add the state's alternative to NodeState (a unique_ptr to the
//     state, or the studio runtime for kinds 12 to 34).
//  2. node_dispatch.cpp: one row of the kind traits table: its plan (fill the
//     layout data and count exactly what building the state allocates, the record
//     itself plus its histories; the allocation test compares the two), history
//     bytes, build, apply, run and reset.

#include <cstddef>
#include <span>

#include "common/result.hpp"
#include "fx/graph/document.hpp"
#include "fx/core/error.hpp"
#include "fx/graph/layout.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

// The node's processor layout, with the storage its kernel state allocates.
Result<ProcessorLayout, GraphError> plan_processor(const NodeKind& kind, float sample_rate);

// History bytes the node adds to the graph's budget.
Result<std::size_t, GraphError> node_history_bytes(const NodeKind& kind, float sample_rate);

// Builds the kernel state from the start values (descriptor order).
NodeState build_node_state(const NodeKind& kind, const ProcessorLayout& layout,
                           std::span<const double> values, float sample_rate);

// Per-frame parameter step: advances the smoothers and hands changes to the kernel.
void step_node_parameters(NodeRuntime& node);

// The kernel of the node's tag on one sanitised input frame.
StereoFrame run_node_kernel(NodeRuntime& node, StereoFrame x, double tempo_bpm);

// Kernel state back to silence (parameters are handled by the caller).
void reset_node_kernel(NodeRuntime& node);

}  // namespace tv::fx
