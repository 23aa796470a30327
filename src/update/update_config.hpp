#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tv::update {

// Where the updater talks to and whom it trusts. Built into the program; tests hand in their own.
struct UpdateConfig {
    std::string service_base;   // "https://..." without a trailing slash
    std::string download_base;  // "https://..." without a trailing slash
    std::string_view trusted_roots_pem;  // PEM bundle of the only roots accepted
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{45000};  // longest wait for the next bytes
    std::chrono::milliseconds feed_total_timeout{20000};
};

// The built-in configuration: the configured base addresses and the roots embedded at build time.
const UpdateConfig& default_update_config();

}  // namespace tv::update
