/*
 * Starts programs with posix_spawnp and reaps them with waitpid. After a successful spawn_child
 * the caller owes the child one wait_for_child, or it stays a zombie once it ends.
 */
#include "app/platform/child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tv::app {

int spawn_child(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid,
                int stdout_fd) {
    posix_spawnattr_t attributes;
    if (const int rc = posix_spawnattr_init(&attributes); rc != 0) return rc;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and defaults set above have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    const bool redirect = stdout_fd >= 0;
    if (redirect) {
        if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
            posix_spawnattr_destroy(&attributes);
            return rc;
        }
        // The duplicate does not inherit close-on-exec, so it survives in the child even when
        // stdout_fd itself is closed there.
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    }

    std::string name = program;
    std::vector<std::string> copies = arguments;
    // argv needs writable strings and points into `name` and `copies`, so neither may change
    // before the spawn returns.
    std::vector<char*> argv{name.data()};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid, name.c_str(), redirect ? &actions : nullptr, &attributes, argv.data(), environ);
    if (redirect) posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

pid_t wait_for_child(pid_t pid, int& status) {
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace tv::app
