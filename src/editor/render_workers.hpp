#pragma once

namespace tv::editor {

// Waits until the renderer's pool threads have ended, so the host may unload the module
// (they would run on in unmapped code). False when they cannot be waited for: another user
// of the pool in the process still holds it. The pool's library stays mapped after the
// unload either way: a worker finishing its last steps must not run in unmapped code.
bool finish_render_workers();

}  // namespace tv::editor
