#include "editor/render_workers.hpp"

#include <oneapi/tbb/global_control.h>

#include <dlfcn.h>

#include <new>

namespace tv::editor {

namespace {

// The pool's library stays mapped once the module is unloaded: a worker that
// has not quite left its thread routine must not run in unmapped code.
void keep_pool_library_loaded() {
    Dl_info info{};
    auto* symbol = reinterpret_cast<void*>(&oneapi::tbb::detail::r1::finalize);
    if (::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
    // Only raises the flag of the copy already loaded; the handle is never closed.
    (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

bool finish_render_workers() {
    keep_pool_library_loaded();
    oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
    return oneapi::tbb::finalize(handle, std::nothrow);
}

}  // namespace tv::editor
