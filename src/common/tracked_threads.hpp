#pragma once

#include <chrono>
#include <functional>

namespace tv {

// Short-lived helper threads that nobody joins in the normal course (a watcher of a
// started program, say). They are kept in one process-wide list so that a shared library
// about to be unloaded can wait for them: code of an unloaded library must not run.

// Starts the body on a new thread; false when no thread could be started.
bool start_tracked_thread(std::function<void()> body);

// Joins every tracked thread that ends within the limit; true when none is left running.
bool join_tracked_threads(std::chrono::milliseconds limit);

}  // namespace tv
