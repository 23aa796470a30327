#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>

namespace tv::test {

// Runs `write` in a child whose files may grow to `limit` bytes only: the write past it kills the
// child (SIGXFSZ) in the middle of its work, as a kill -9 would. True when the child died so.
inline bool killed_mid_write(std::size_t limit, const std::function<void()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        write();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace tv::test
