// Fuzz body for the cabinet impulse WAV reader (tv_test/fuzz_targets.hpp). The
// reader takes a path, so the bytes go into an anonymous in-memory file.

#include "engine/modules/cabinet_impulse.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::test {
namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

int fuzz_wav_impulse(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("tv-wav-fuzz", MFD_CLOEXEC);
    check(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        check(n > 0);
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto loaded = engine::load_cabinet_ir(path, 48000);
    ::close(fd);
    if (!loaded) {
        check(!loaded.error().empty());
        return 0;
    }
    // An impulse the engine can take: 1..8192 finite samples.
    check(loaded->samples != nullptr);
    const auto& samples = *loaded->samples;
    check(!samples.empty() && samples.size() <= engine::max_impulse_samples);
    for (float s : samples) check(std::isfinite(s));
    return 0;
}

}  // namespace tv::test
