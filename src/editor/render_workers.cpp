#include "editor/render_workers.hpp"

#include <oneapi/tbb/global_control.h>

#include <new>

namespace tv::editor {

bool finish_render_workers() {
    oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
    return oneapi::tbb::finalize(handle, std::nothrow);
}

}  // namespace tv::editor
