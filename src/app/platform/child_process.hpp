#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tv::app {

// Starts `program`, looked up on PATH, with `arguments` and a clean signal state (no
// blocked signals, SIGPIPE at its default), not whatever the calling thread blocked
// or ignored. With `stdout_fd` >= 0 the child writes its standard output there.
// Returns 0 with the child's id in `pid`, or the error number of the failed start.
int spawn_child(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid,
                int stdout_fd = -1);

// Waits for the child to end (retrying interrupted waits); the wait's result, as
// waitpid gives it, with the exit status in `status`.
pid_t wait_for_child(pid_t pid, int& status);

}  // namespace tv::app
