/*
 * Connects updater tests to a scripted HTTPS server and a proxy that run outside the test. Both
 * sides meet in the folder named by TV_UPDATE_FIXTURE_DIR: ports and the root certificate are read
 * from it, answers are written to it as scenario files, and logs are read back. A test scripts a
 * scenario, points the updater at it through config(), and then looks at the requests. The user
 * folders belong to one test, but the server's folder is shared between processes, hence the
 * unique scenario names and the proxy lock.
 */
#pragma once

#include "tv_test/killed_mid_write.hpp"
#include "tv_test/temp_dir.hpp"
#include "update/update_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tv::update::test {

// A missing file reads as an empty string, so the log of a scenario without requests needs no
// special case.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names in the folder that start with ".tmp", sorted.
inline std::vector<std::string> temp_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With an error code a missing folder gives an empty range instead of an exception, and so an
    // empty list.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".tmp", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files of the temporary pattern that must outlive a sweep: one whose writer still holds it (the
// descriptor returned, locked), and two of other shapes. Their names, sorted.
struct LiveTemporaries {
    int held = -1;
    // Kept in byte order ('A' before 'L' before 's'), so the list compares directly with the
    // result of temp_names.
    std::vector<std::string> names{".tmpAb-123", ".tmpLive01", ".tmpshort"};
    explicit LiveTemporaries(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        // The lock belongs to this open file description, so another open of the same file
        // conflicts with it even within one process. O_CLOEXEC keeps programs started meanwhile
        // from inheriting it.
        held = ::open((folder / ".tmpLive01").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(held, LOCK_EX);
        write_text((folder / ".tmpAb-123").string(), "x");
        write_text((folder / ".tmpshort").string(), "x");
    }
    // Closing drops the lock but leaves the files in place.
    ~LiveTemporaries() { ::close(held); }
};

// The scripted HTTPS server that the test run's fixture started, and fresh user folders per test.
class UpdaterTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so tests can rely on the ports and
    // the certificate.
    void SetUp() override {
        const char* dir = std::getenv("TV_UPDATE_FIXTURE_DIR");
        ASSERT_NE(dir, nullptr) << "run through ctest: the HTTPS fixture sets TV_UPDATE_FIXTURE_DIR";
        fixture_dir_ = dir;
        https_port_ = std::stoi(read_text(fixture_dir_ + "/https.port"));
        proxy_port_ = std::stoi(read_text(fixture_dir_ + "/proxy.port"));
        ca_pem_ = read_text(fixture_dir_ + "/ca.pem");
        ASSERT_FALSE(ca_pem_.empty());
        // Proxy settings inherited from the caller's shell could divert the loopback requests, so
        // both spellings are cleared.
        for (const char* name : {"ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "all_proxy", "http_proxy",
                                 "https_proxy", "no_proxy"}) {
            ::unsetenv(name);
        }
        ::setenv("XDG_CACHE_HOME", (home_.file("cache")).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_.file("config")).c_str(), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scenario_prefix_ = std::string(info->test_suite_name()) + "-" + info->name();
        // Other characters, such as the slash in a parameterized test's name, would break the file
        // path: "Suite-A/0" becomes "Suite-A-0".
        for (char& c : scenario_prefix_) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
    }

    // A scenario name unique to this test.
    std::string scenario(const std::string& suffix = "main") const { return scenario_prefix_ + "-" + suffix; }

    std::string base(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(https_port_) + "/s/" + name;
    }

    void script(const std::string& name, const nlohmann::json& answer) const {
        const std::string path = fixture_dir_ + "/scenarios/" + name + ".json";
        // Written beside the target and then renamed, so a reader finds either the old answer or
        // the whole new one, not half a file.
        write_text(path + ".part", answer.dump());
        std::rename((path + ".part").c_str(), path.c_str());
    }

    // The request lines the server saw for the scenario.
    std::vector<std::string> requests(const std::string& name) const {
        std::vector<std::string> lines;
        std::istringstream log(read_text(fixture_dir_ + "/scenarios/" + name + ".log"));
        for (std::string line; std::getline(log, line);) {
            // Header lines share the log with the request lines and are left out here;
            // request_log() keeps them.
            if (line.rfind("header ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }

    std::string request_log(const std::string& name) const {
        return read_text(fixture_dir_ + "/scenarios/" + name + ".log");
    }

    std::string proxy_log() const { return read_text(fixture_dir_ + "/proxy.log"); }

    // The proxy's log is one for every test process that shares the server; a test that
    // counts its tunnels holds this, so another's tunnels do not land in its count.
    class ProxyLogHold {
    public:
        explicit ProxyLogHold(const std::string& dir) : fd_(::open((dir + "/proxy.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
            // Waits until another holder closes its descriptor.
            if (fd_ >= 0) ::flock(fd_, LOCK_EX);
        }
        ~ProxyLogHold() {
            if (fd_ >= 0) ::close(fd_);
        }
        // A copy would close the same descriptor twice. hold_proxy_log() can still return one by
        // value, because the object is built in place.
        ProxyLogHold(const ProxyLogHold&) = delete;
        ProxyLogHold& operator=(const ProxyLogHold&) = delete;

    private:
        int fd_;
    };
    ProxyLogHold hold_proxy_log() const { return ProxyLogHold(fixture_dir_); }

    UpdateConfig config(const std::string& name) const {
        UpdateConfig c;
        // Feed and download share one base, so a single script answers both.
        c.service_base = base(name);
        c.download_base = base(name);
        c.trusted_roots_pem = ca_pem_;
        c.connect_timeout = std::chrono::milliseconds(5000);
        c.read_timeout = std::chrono::milliseconds(1500);
        c.feed_total_timeout = std::chrono::milliseconds(4000);
        return c;
    }

    std::string cache_dir() const { return home_.file("cache"); }
    std::string config_dir() const { return home_.file("config"); }
    int https_port() const { return https_port_; }
    int proxy_port() const { return proxy_port_; }

private:
    // googletest builds a new fixture object for each test, so this folder is fresh every time and
    // exists before SetUp uses it.
    tv::test::TempDir home_{"tv-update"};
    std::string fixture_dir_;
    int https_port_ = 0;
    int proxy_port_ = 0;
    std::string ca_pem_;
    std::string scenario_prefix_;
};

}  // namespace tv::update::test
