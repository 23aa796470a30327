// Linked into the thread-sanitizer build's test binaries that render with TBB. libtbb is not built
// with the sanitizer, so the hand-over of a task to one of its workers is invisible to it and every
// task body reads as racing with the code that started it (and TBB's own task tree with itself).
// There the tasks run on the thread that starts them; the sanitizer then checks the rest of the
// program's threads as usual.

#include <oneapi/tbb/global_control.h>

namespace {

// Never destroyed: ending the limit among the exit handlers lets TBB start its workers for the
// pool that is still there, and their hand-over races in libtbb's own memory as above.
[[maybe_unused]] const auto* const one_thread =
    new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
