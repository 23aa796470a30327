#pragma once

#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <filesystem>

namespace tv::app {

// The exclusive advisory lock on ".bank.lock" in the data root that serialises rig saves
// of every process (desktop program and plug-in instances). Held while alive.
class BankLock {
public:
    // Opens (creating when absent) the lock file and waits until the lock is granted.
    static tv::Result<BankLock, engine::RackError> acquire();
    static std::filesystem::path lock_file_path();

    BankLock(BankLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    BankLock& operator=(BankLock&& other) noexcept;
    BankLock(const BankLock&) = delete;
    BankLock& operator=(const BankLock&) = delete;
    ~BankLock();

private:
    explicit BankLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tv::app
