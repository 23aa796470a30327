#include "update/http_client.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace tv::update {

namespace {

using Clock = std::chrono::steady_clock;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
    const HttpClient::HeadHandler* on_head = nullptr;
    const HttpClient::ChunkHandler* on_chunk = nullptr;
    CURL* handle = nullptr;
    ResponseHead head;
    bool head_delivered = false;
    bool stopped_by_caller = false;
    bool read_timed_out = false;
    Clock::time_point last_activity;
    std::chrono::milliseconds read_timeout{0};
};

std::string trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    exchange.last_activity = Clock::now();
    const std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found": the reason is what follows the code.
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        exchange.head.reason = second == std::string_view::npos ? std::string() : trim(line.substr(second + 1));
        return length;
    }
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    // An interim head, or one without a status (a proxy's tunnel reply): the server's follows.
    if (status < 200) return length;
    exchange.head.status = status;
    curl_off_t stated = -1;
    curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
    if (stated >= 0) exchange.head.content_length = static_cast<std::uint64_t>(stated);
    exchange.head_delivered = true;
    if ((*exchange.on_head)(exchange.head) == Flow::Stop) {
        exchange.stopped_by_caller = true;
        return 0;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    exchange.last_activity = Clock::now();
    if ((*exchange.on_chunk)(std::string_view(data, length)) == Flow::Stop) {
        exchange.stopped_by_caller = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// The read time-out counts from the last bytes received, not as an average speed, and only once
// the request is under way: until then (name lookup, connect, TLS with its root bundle) the
// connect time-out applies.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    curl_off_t under_way = 0;
    if (curl_easy_getinfo(exchange.handle, CURLINFO_PRETRANSFER_TIME_T, &under_way) == CURLE_OK && under_way == 0) {
        exchange.last_activity = Clock::now();
        return 0;
    }
    if (Clock::now() - exchange.last_activity > exchange.read_timeout) {
        exchange.read_timed_out = true;
        return 1;
    }
    return 0;
}

// The connection's socket is close-on-exec from birth, so a child started meanwhile (an opener,
// a dialog) never holds the TLS connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The process's open descriptors, without the one that lists them.
std::set<int> open_descriptors() {
    std::set<int> found;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return found;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(listing)) found.insert(fd);
    }
    ::closedir(listing);
    return found;
}

// libcurl opens its wake-up socket pair without close-on-exec and offers no option for it. It is
// made when the multi handle is, so the local sockets that appear just then are marked here.
CURLM* make_multi_handle() {
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    const std::set<int> before = open_descriptors();
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return nullptr;
    for (const int fd : open_descriptors()) {
        if (before.count(fd) != 0) continue;
        struct stat info {};
        int domain = 0;
        socklen_t size = sizeof domain;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) continue;
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return multi;
}

// Runs one transfer to its end on the client's own multi handle.
CURLcode perform(CURLM* multi, CURL* handle) {
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    int running = 1;
    while (!done) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (running == 0) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    return result;
}

}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    CURL* handle = nullptr;
    std::string roots;
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds read_timeout{0};
    ~Impl() {
        if (handle != nullptr) curl_easy_cleanup(handle);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient, std::string> build_http_client(const UpdateConfig& config) {
    global_init_once();
    auto impl = std::make_unique<HttpClient::Impl>();
    impl->multi = make_multi_handle();
    impl->handle = curl_easy_init();
    if (impl->multi == nullptr || impl->handle == nullptr) return tv::unexpected(std::string("could not create the HTTP client"));
    if (config.trusted_roots_pem.empty()) return tv::unexpected(std::string("no trusted root certificates"));
    impl->roots = std::string(config.trusted_roots_pem);
    impl->connect_timeout = config.connect_timeout;
    impl->read_timeout = config.read_timeout;
    return HttpClient(std::move(impl));
}

Result<void, RequestFailure> HttpClient::get(const std::string& url,
                                             std::optional<std::chrono::milliseconds> total_timeout,
                                             const HeadHandler& on_head, const ChunkHandler& on_chunk) {
    CURL* h = impl_->handle;
    curl_easy_reset(h);
    Exchange exchange;
    exchange.on_head = &on_head;
    exchange.on_chunk = &on_chunk;
    exchange.handle = h;
    exchange.read_timeout = impl_->read_timeout;
    exchange.last_activity = Clock::now();

    char error_buffer[CURL_ERROR_SIZE] = {0};
    curl_blob roots{impl_->roots.data(), impl_->roots.size(), CURL_BLOB_NOCOPY};
    curl_slist* headers = curl_slist_append(nullptr, "accept: */*");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A proxy's "200 Connection established" head is not the server's answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Only the built-in roots: no certificate store of the machine is read.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_timeout ? static_cast<long>(total_timeout->count()) : 0L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode code = perform(impl_->multi, h);
    curl_slist_free_all(headers);

    if (exchange.stopped_by_caller) return tv::unexpected(RequestFailure{true, {}});
    if (code == CURLE_OK) {
        if (!exchange.head_delivered) return tv::unexpected(RequestFailure{false, "the server sent no response head"});
        return {};
    }
    if (exchange.read_timed_out) {
        return tv::unexpected(RequestFailure{
            false, "operation timed out: no data received for " + std::to_string(impl_->read_timeout.count()) + " ms"});
    }
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return tv::unexpected(RequestFailure{false, "error sending request for url (" + url + "): " + text});
}

std::string status_error_text(const ResponseHead& head, std::string_view url) {
    const char* kind = head.status >= 500 ? "server error" : "client error";
    std::string status = std::to_string(head.status);
    if (!head.reason.empty()) status += " " + head.reason;
    return "HTTP status " + std::string(kind) + " (" + status + ") for url (" + std::string(url) + ")";
}

}  // namespace tv::update
