#pragma once

#include <cstddef>

namespace tv::test {

// Counts mutex and read-write lock calls made by the current thread while the
// counter lives: blocking locks (lock, timed lock, rwlock read and write lock)
// apart from try-locks, which never wait. Audio-path tests wrap a
// callback in one and expect no locks.
class LockCounter {
public:
    LockCounter();
    ~LockCounter();
    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;

    std::size_t locks() const;
    std::size_t try_locks() const;

    // False where the build's sanitizer keeps the lock entry points to itself
    // (ThreadSanitizer): there both counts stay at zero, and tests that rely on
    // them report themselves skipped.
    static bool counts() noexcept;

private:
    std::size_t start_locks_;
    std::size_t start_try_locks_;
};

}  // namespace tv::test
