// Preloaded into the desktop program by scripts/bench-idle: counts the frames it shows
// (its buffer swaps) into the first eight bytes of the file named by TV_SWAP_COUNTER_FILE,
// which the script reads while the program runs.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t>* mapped_counter() {
    static std::atomic<std::uint64_t>* counter = [] () -> std::atomic<std::uint64_t>* {
        const char* path = std::getenv("TV_SWAP_COUNTER_FILE");
        if (path == nullptr) return nullptr;
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(p);
    }();
    return counter;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(void* window) {
    using Real = void (*)(void*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (auto* counter = mapped_counter()) counter->fetch_add(1, std::memory_order_relaxed);
    real(window);
}
