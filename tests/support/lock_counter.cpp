#include "tv_test/lock_counter.hpp"

#include <pthread.h>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
#define TV_LOCK_COUNTER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_LOCK_COUNTER_ASAN 1
#endif
#endif

#if defined(TV_LOCK_COUNTER_ASAN)
#include <atomic>
#include <dlfcn.h>
#endif

// The test binaries define the pthread lock entry points themselves, so every
// lock taken by the program and by libstdc++'s inline mutex code lands here
// first; glibc's own aliases of the same functions (kept under their old
// symbol version) do the work, with no dlsym that could lock in turn.
#if !defined(__SANITIZE_THREAD__)
extern "C" {
int tv_real_mutex_trylock(pthread_mutex_t* mutex);
int tv_real_rwlock_rdlock(pthread_rwlock_t* lock);
int tv_real_rwlock_wrlock(pthread_rwlock_t* lock);
}
#if defined(TV_LOCK_COUNTER_ASAN)
// AddressSanitizer's runtime interposes glibc's old __pthread_mutex_lock alias
// with an interceptor whose real function it never finds (glibc keeps that
// alias only under a non-default version), so a call through the alias jumps to
// null. The next definition of pthread_mutex_lock after this binary, looked up
// once (the runtime's interceptor, which goes on to glibc), does the work
// there; the lookup takes the loader's own lock, never this one.
namespace {
using MutexLock = int (*)(pthread_mutex_t*);
std::atomic<MutexLock> g_real_mutex_lock{nullptr};
}  // namespace
extern "C" int tv_real_mutex_lock(pthread_mutex_t* mutex) {
    MutexLock real = g_real_mutex_lock.load(std::memory_order_acquire);
    if (real == nullptr) {
        real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        g_real_mutex_lock.store(real, std::memory_order_release);
    }
    return real(mutex);
}
#else
extern "C" int tv_real_mutex_lock(pthread_mutex_t* mutex);
__asm__(".symver tv_real_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
#endif
__asm__(".symver tv_real_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver tv_real_rwlock_rdlock,__pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver tv_real_rwlock_wrlock,__pthread_rwlock_wrlock@GLIBC_2.2.5");
#endif

namespace {

thread_local int t_active = 0;
thread_local std::size_t t_locks = 0;
thread_local std::size_t t_try_locks = 0;

[[maybe_unused]] void note_lock() noexcept {
    if (t_active > 0) ++t_locks;
}

}  // namespace

namespace tv::test {

LockCounter::LockCounter() : start_locks_(t_locks), start_try_locks_(t_try_locks) { ++t_active; }

LockCounter::~LockCounter() { --t_active; }

std::size_t LockCounter::locks() const { return t_locks - start_locks_; }

std::size_t LockCounter::try_locks() const { return t_try_locks - start_try_locks_; }

bool LockCounter::counts() noexcept {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

}  // namespace tv::test

// ThreadSanitizer intercepts these itself; there the counter stays at zero.
#if !defined(__SANITIZE_THREAD__)
extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    note_lock();
    return tv_real_mutex_lock(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (t_active > 0) ++t_try_locks;
    return tv_real_mutex_trylock(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline) {
    note_lock();
    return pthread_mutex_clocklock(mutex, CLOCK_REALTIME, deadline);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    note_lock();
    return tv_real_rwlock_rdlock(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    note_lock();
    return tv_real_rwlock_wrlock(lock);
}

}
#endif
