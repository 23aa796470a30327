// Linked into the thread-sanitizer build's test binaries that render with TBB. libtbb is not built
// with the sanitizer, so the hand-over of a task to one of its workers is invisible to it and every
// task body reads as racing with the code that started it (and TBB's own task tree with itself).
// There the tasks run on the thread that starts them; the sanitizer then checks the rest of the
// program's threads as usual.

#include <oneapi/tbb/global_control.h>

namespace {

const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
