#pragma once

// Access to the test audio daemons that the CTest fixtures start (per-run
// PulseAudio, the ALSA test configuration, the private system bus with the
// fake RealtimeKit), plus small helpers the tests around them need.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tv::test {

// The fixture folder; the audio test binary gets it at build time.
inline std::string audio_daemons_dir() {
#ifdef TV_AUDIO_DAEMONS_DIR
    return TV_AUDIO_DAEMONS_DIR;
#else
    const char* dir = std::getenv("TV_AUDIO_DAEMONS_DIR");
    return dir != nullptr ? dir : "";
#endif
}

// Points ALSA, PulseAudio clients and the system bus at the fixtures. Call
// before the first ALSA or D-Bus use of the process. False when the fixtures
// are not running (the binary was started outside CTest).
inline bool use_audio_daemons() {
    const std::string dir = audio_daemons_dir();
    namespace fs = std::filesystem;
    if (dir.empty() || !fs::exists(dir + "/pulse/pid") || !fs::exists(dir + "/bus/dbus.pid")) return false;
    ::setenv("ALSA_CONFIG_PATH", (dir + "/alsa.conf").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir + "/pulse/cookie").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir + "/bus/system_bus_socket").c_str(), 1);
    return true;
}

inline std::string fake_realtimekit_log() {
    std::ifstream in(audio_daemons_dir() + "/bus/rtkit.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Collects what the process writes to file descriptor 2 for the scope.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        char pattern[] = "/tmp/tv-stderr-XXXXXX";
        file_ = ::mkstemp(pattern);
        ::unlink(pattern);
        saved_ = ::dup(2);
        ::dup2(file_, 2);
    }
    ~CapturedStderr() {
        restore();
        ::close(file_);
    }
    // Stops capturing and returns everything written.
    std::string text() {
        restore();
        std::string out;
        char buffer[4096];
        ::lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace tv::test
