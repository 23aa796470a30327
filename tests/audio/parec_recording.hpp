#pragma once

// A pulse source recorded to a raw file (float32le stereo at 48 kHz) by a
// parec of the test's own, which runs until it is stopped by its pid. `timeout`
// bounds it should the test never get to stop it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tv::audio::testing {

class ParecRecording {
public:
    ParecRecording(const std::string& source, const std::string& path, int most_seconds) {
        const std::string limit = std::to_string(most_seconds);
        const std::string device = "--device=" + source;
        std::vector<std::string> args{"timeout", "-k", "2", "-s", "INT", limit, "parec", device, "--raw", "--format=float32le",
                                      "--rate=48000", "--channels=2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ParecRecording(const ParecRecording&) = delete;
    ParecRecording& operator=(const ParecRecording&) = delete;
    ~ParecRecording() { stop(); }

    bool started() const { return pid_ > 0; }

    // SIGINT lets parec write out what it holds (timeout passes it on); one
    // that does not go within two seconds is killed.
    void stop() {
        if (pid_ <= 0) return;
        (void)::kill(pid_, SIGINT);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                (void)::kill(pid_, SIGKILL);
                (void)::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

}  // namespace tv::audio::testing
