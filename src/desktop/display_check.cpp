/*
 * Explains why no window could be opened, as text for the player. The DISPLAY name is first tried
 * with Xlib; only if that fails is it parsed and its socket probed directly, which separates a
 * server that refuses clients from one that does not answer. The probes connect and close at once,
 * without speaking the X protocol.
 */
#include "desktop/display_check.hpp"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tv::desktop {

namespace {

// The wait applies to each address tried, so a host name with three silent addresses can take
// about three seconds.
constexpr int connect_wait_ms = 1000;

// Connects without blocking past the wait; true when the peer took the connection.
bool connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, address, length) == 0;
    // A non-blocking connect may still be under way. The socket turns writable when the attempt
    // ends, whether it succeeded or failed, so SO_ERROR has to be read to tell which.
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&p, 1, connect_wait_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
             error == 0;
    }
    ::close(fd);
    return ok;
}

bool local_socket_answers(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and counts every byte given, so no terminator is
    // included; a file path includes its own. For the 17 characters of "/tmp/.X11-unix/X0" both
    // forms add one byte to the path, giving 18 after the family field.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool tcp_answers(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) ok = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

// For "host:10.0" the last colon splits off "10.0", the screen after the dot is dropped, and TCP
// port 6010 is tried. The limit of five digits keeps the number within range of unsigned.
std::optional<bool> x11_server_answers(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string host(display.substr(0, colon));
    const std::string_view rest = display.substr(colon + 1);
    const std::string_view number_text = rest.substr(0, rest.find('.'));
    if (number_text.empty() || number_text.size() > 5 ||
        number_text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned number = static_cast<unsigned>(std::strtoul(std::string(number_text).c_str(), nullptr, 10));
    // This must come before the protocol split below, which would read a leading slash as an empty
    // protocol and give up.
    if (!host.empty() && host.front() == '/') return local_socket_answers(host, false);  // a socket's own path
    bool tcp_only = false;
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
        const std::string protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
        if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") tcp_only = true;
        else if (protocol != "unix") return std::nullopt;
    }
    if (!tcp_only && (host.empty() || host == "unix")) {
        // A server may listen on the abstract socket, the file socket or both, so either one
        // answering is enough.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return local_socket_answers(path, true) || local_socket_answers(path, false);
    }
    if (host.empty()) host = "localhost";
    return tcp_answers(host, 6000 + number);
}

std::optional<std::string> x11_display_problem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return std::nullopt;
    if (Display* display = XOpenDisplay(name)) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    const std::string where = "the X server at DISPLAY `" + std::string(name) + "`";
    const std::optional<bool> answers = x11_server_answers(name);
    if (!answers) return "could not connect to " + where;
    if (*answers) {
        return where + " refused the connection (it may serve too many clients already, or not allow this user)";
    }
    return "no X server answers at DISPLAY `" + std::string(name) + "`; start one or correct DISPLAY";
}

std::string no_display_text(std::string_view driver) {
    if (auto problem = x11_display_problem()) return "no display: " + *problem;
    return "no display: the window system is neither X11 nor Wayland (video driver `" +
           std::string(driver.empty() ? "none" : driver) + "`); set DISPLAY or WAYLAND_DISPLAY";
}

}  // namespace tv::desktop
