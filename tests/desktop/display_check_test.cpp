/*
 * Checks how the program explains a missing display, using real loopback sockets for it to probe:
 * a small server that refuses X11 clients, a port where nobody listens, and no name at all. The
 * server answers from its own thread while the test's thread runs the check, and a scoped guard
 * points DISPLAY at each case in turn. The last test covers how display names are read.
 */
#include "desktop/display_check.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tv::desktop {
namespace {

// An X server on 127.0.0.1 that refuses every client as a full one does: it answers
// the connection setup with "Failed" and the reason, then closes.
class RefusingXServer {
public:
    // Takes the first free port for displays 90 to 189. X11 over TCP uses port 6000 plus the
    // display number, so display 90 is port 6090. If none can be bound, no thread starts and
    // display() gives nullopt.
    RefusingXServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        for (int number = 90; number < 190 && display_ < 0; ++number) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) display_ = number;
        }
        // Listening begins before the thread does, so a client may connect as soon as the
        // constructor returns and waits in the backlog until it is accepted.
        if (display_ < 0 || ::listen(listener_, 8) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    // The thread polls and accepts on listener_, so it has to be joined before the socket is
    // closed. It may never have started, hence the joinable() test.
    ~RefusingXServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    // The DISPLAY name of this server, or none when no port was free.
    std::optional<std::string> display() const {
        if (display_ < 0) return std::nullopt;
        return "127.0.0.1:" + std::to_string(display_);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop_ again when no client comes; a plain
            // blocking accept would leave the destructor waiting in join.
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The client's 12-byte prefix (no authorisation data is needed to refuse it).
            char prefix[12];
            pollfd c{client, POLLIN, 0};
            // Waits a second at most, so a client that connects and sends nothing cannot hold up
            // the thread and, with it, the destructor.
            if (::poll(&c, 1, 1000) == 1) (void)::read(client, prefix, sizeof prefix);
            const char reason[] = "Maximum number of clients reached";
            const std::size_t length = sizeof reason - 1;
            // X11 pads the reason to a multiple of four bytes: its 33 characters become 36, which
            // makes the whole reply 44 bytes with the 8-byte header.
            const std::size_t padded = (length + 3) / 4 * 4;
            std::string reply(8 + padded, '\0');
            reply[0] = 0;  // Failed
            reply[1] = static_cast<char>(length);
            reply[2] = 11;  // protocol 11.0, little-endian as the client asks on this machine
            // The header counts what follows it in 4-byte units, here 36 / 4 = 9.
            reply[6] = static_cast<char>(padded / 4);
            std::memcpy(reply.data() + 8, reason, length);
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        }
    }

    int listener_ = -1;
    int display_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sets the two display variables for a scope and puts them back after.
class DisplayEnvironment {
public:
    DisplayEnvironment(const char* display, const char* wayland) {
        save("DISPLAY", display);
        save("WAYLAND_DISPLAY", wayland);
    }
    ~DisplayEnvironment() {
        // An empty optional means the variable did not exist before, so it is removed again
        // instead of being set to an empty text.
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }

private:
    void save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, because that call may invalidate the pointer
        // getenv returned.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A free TCP display number on 127.0.0.1: bound once, then let go.
std::optional<std::string> silent_display() {
    // Starts at 190, just past the range RefusingXServer picks from, so the two can never choose
    // the same display.
    for (int number = 190; number < 290; ++number) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return "127.0.0.1:" + std::to_string(number);
    }
    return std::nullopt;
}

TEST(DesktopDisplayCheck, SaysWhetherTheXServerRefusedDidNotAnswerOrWasNeverNamed) {
    RefusingXServer refusing;
    const std::optional<std::string> full = refusing.display();
    const std::optional<std::string> silent = silent_display();
    // Has to come before the table below, which dereferences both optionals to build the expected
    // texts.
    ASSERT_TRUE(full && silent) << "no free display number on 127.0.0.1";

    struct Case {
        std::optional<std::string> display;
        std::string text;
    };
    const Case cases[] = {
        {full, "no display: the X server at DISPLAY `" + *full +
                   "` refused the connection (it may serve too many clients already, or not allow this user)"},
        {silent, "no display: no X server answers at DISPLAY `" + *silent + "`; start one or correct DISPLAY"},
        {std::nullopt,
         "no display: the window system is neither X11 nor Wayland (video driver `offscreen`); set DISPLAY or "
         "WAYLAND_DISPLAY"},
    };
    for (const Case& c : cases) {
        const DisplayEnvironment environment(c.display ? c.display->c_str() : nullptr, nullptr);
        EXPECT_EQ(no_display_text("offscreen"), c.text);
    }
}

TEST(DesktopDisplayCheck, ReadsTheFormsOfADisplayName) {
    RefusingXServer refusing;
    ASSERT_TRUE(refusing.display());
    const std::string number = refusing.display()->substr(refusing.display()->rfind(':') + 1);
    // A refusal still counts as an answer: true says that a server is there, not that it lets the
    // client in.
    EXPECT_EQ(x11_server_answers(*refusing.display()), true);
    EXPECT_EQ(x11_server_answers("tcp/127.0.0.1:" + number + ".0"), true);  // protocol and screen
    EXPECT_EQ(x11_server_answers("/nonexistent/socket:0"), false);
    // Names that cannot be read give nullopt instead of false, which keeps "cannot tell" apart
    // from "nobody answers".
    for (const char* unreadable : {"", "localhost", ":", ":x", ":0x", "decnet/host:0"}) {
        EXPECT_EQ(x11_server_answers(unreadable), std::nullopt) << unreadable;
    }
}

}  // namespace
}  // namespace tv::desktop
