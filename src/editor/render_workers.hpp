#pragma once

#include <cstddef>
#include <memory>

#include "raster/job_pool.hpp"

namespace tv::editor {

// The renderer's threads, one pool for every editor of the process (started by the first
// that asks): at most four lanes, the asking editor's thread among them, fewer when the
// process may run on fewer processors.
std::shared_ptr<raster::JobPool> hold_render_workers();

// Joins the pool's threads, so the host may unload the module (they would run on in
// unmapped code). False when they cannot be joined: an editor still holds the pool.
bool finish_render_workers();

// How many lanes the pool gets on this process: its processors, at most four.
std::size_t render_worker_lanes();

}  // namespace tv::editor
