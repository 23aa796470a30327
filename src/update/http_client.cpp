/*
 * Performs blocking HTTPS GET requests through a libcurl that is loaded at run time.
 * build_http_client loads the library, runs its global set-up and creates the handles; no other
 * libcurl call may come before that. Each get() resets the easy handle, sets its options again and
 * drives the transfer on the client's multi handle. The callbacks share one Exchange on get()'s
 * stack: they pass the head and the chunks to the caller's handlers and note why a transfer was
 * stopped. Afterwards get() reads those notes to choose between success, the caller's own stop, a
 * read time-out and libcurl's error.
 */
#include "update/http_client.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

namespace tv::update {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl and the two dozen libraries only it links are loaded by the first client, not at
// the program's start: loading them held up every start by about 10 ms before the window.
struct Curl {
    // Each pointer type must match libcurl's own prototype, since the looked-up address is cast to
    // it unchecked.
    CURLcode (*global_init)(long) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned, int, int*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

// Either api is set, with every function bound, or error says why not.
struct LoadedCurl {
    std::optional<Curl> api;
    std::string error;
};

const LoadedCurl& loaded_curl() {
    // Runs once, even when several threads arrive together. A failure is kept too, so the load is
    // not tried again in this process.
    static const LoadedCurl loaded = [] {
        LoadedCurl out;
        // RTLD_NOW makes unresolved symbols fail here, with a text, and not in the middle of a
        // request. RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            out.error = std::string("could not load libcurl: ") + (why != nullptr ? why : "libcurl.so.4 not found");
            return out;
        }
        Curl api;
        bool complete = true;
        // Takes the function type from the member it fills. Only the first missing name is
        // reported, though the rest are still looked up.
        const auto bind = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
            if (entry == nullptr) {
                if (complete) out.error = std::string("libcurl lacks ") + name;
                complete = false;
            }
        };
        bind(api.global_init, "curl_global_init");
        bind(api.multi_init, "curl_multi_init");
        bind(api.multi_cleanup, "curl_multi_cleanup");
        bind(api.multi_add_handle, "curl_multi_add_handle");
        bind(api.multi_remove_handle, "curl_multi_remove_handle");
        bind(api.multi_perform, "curl_multi_perform");
        bind(api.multi_poll, "curl_multi_poll");
        bind(api.multi_info_read, "curl_multi_info_read");
        bind(api.easy_init, "curl_easy_init");
        bind(api.easy_cleanup, "curl_easy_cleanup");
        bind(api.easy_reset, "curl_easy_reset");
        bind(api.easy_setopt, "curl_easy_setopt");
        bind(api.easy_getinfo, "curl_easy_getinfo");
        bind(api.easy_strerror, "curl_easy_strerror");
        bind(api.slist_append, "curl_slist_append");
        bind(api.slist_free_all, "curl_slist_free_all");
        // Kept loaded for the process: its global state lives as long.
        if (complete) out.api = api;
        return out;
    }();
    return loaded;
}

// Only reached through a client, which exists only once the library loaded.
const Curl& api() { return *loaded_curl().api; }

// Has to run before any handle is created; threads that come during the set-up wait for it in
// call_once.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { api().global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one get() call, reached by the callbacks through their user pointer. The handler
// pointers belong to the caller and stay valid because get() blocks until the transfer ends.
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

// Called with one header line at a time. Returning the line's length continues; another value
// aborts the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    exchange.last_activity = Clock::now();
    const std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found": the reason is what follows the code.
        const size_t first = line.find(' ');
        // In the example the spaces are at 8 and 12, so the reason starts at 13 and loses its line
        // end. "HTTP/1.1 200" without a second space gives an empty reason. A later status line
        // overwrites the reason of an interim one.
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        exchange.head.reason = second == std::string_view::npos ? std::string() : trim(line.substr(second + 1));
        return length;
    }
    // The blank line ends a head, and only then are status and length both known. Other lines just
    // count as activity.
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    api().easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    // An interim head, or one without a status (a proxy's tunnel reply): the server's follows.
    if (status < 200) return length;
    exchange.head.status = status;
    // Stays -1 when the server states no length, which leaves content_length empty for the
    // handler.
    curl_off_t stated = -1;
    api().easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
    if (stated >= 0) exchange.head.content_length = static_cast<std::uint64_t>(stated);
    exchange.head_delivered = true;
    if ((*exchange.on_head)(exchange.head) == Flow::Stop) {
        // The flag lets get() tell this stop from a network fault, because libcurl reports the
        // returned 0 as a write error.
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
        // A value no real chunk length can have, so libcurl ends the transfer.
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
    // Zero means the request has not started yet. Moving the mark along makes the read time-out
    // start from the request and not from the connect.
    if (api().easy_getinfo(exchange.handle, CURLINFO_PRETRANSFER_TIME_T, &under_way) == CURLE_OK && under_way == 0) {
        exchange.last_activity = Clock::now();
        return 0;
    }
    // With a limit of 30 s, a byte after 29 s of silence starts the count again, so a slow but
    // steady download goes on.
    if (Clock::now() - exchange.last_activity > exchange.read_timeout) {
        exchange.read_timed_out = true;
        // A non-zero result aborts with a general libcurl code, so the flag is what lets get()
        // name the time-out.
        return 1;
    }
    return 0;
}

// The connection's socket is close-on-exec from birth, so a child started meanwhile (an opener,
// a dialog) never holds the TLS connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    // Setting the flag in the socket call leaves no gap in which another thread could start a
    // child. A failure returns -1, which libcurl takes as a bad socket.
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
        // The listing's own descriptor is closed before the return, and its number could soon
        // belong to something else.
        if (fd != ::dirfd(listing)) found.insert(fd);
    }
    ::closedir(listing);
    return found;
}

// libcurl opens its wake-up socket pair without close-on-exec and offers no option for it. It is
// made when the multi handle is, so the local sockets that appear just then are marked here.
CURLM* make_multi_handle() {
    // Clients made at the same time take turns, so one does not see the other's new sockets as its
    // own.
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    const std::set<int> before = open_descriptors();
    CURLM* multi = api().multi_init();
    if (multi == nullptr) return nullptr;
    for (const int fd : open_descriptors()) {
        // Descriptors that were already open belong to other code and keep their flags.
        if (before.count(fd) != 0) continue;
        struct stat info {};
        int domain = 0;
        socklen_t size = sizeof domain;
        const int flags = ::fcntl(fd, F_GETFD);
        // Also passes over a descriptor that was closed since the listing, for which fcntl fails.
        if (flags < 0 || (flags & FD_CLOEXEC) != 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        // A socket pair is of the local family, so a network socket another thread opened
        // meanwhile is left alone.
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) continue;
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return multi;
}

// Runs one transfer to its end on the client's own multi handle.
CURLcode perform(CURLM* multi, CURL* handle) {
    // Nothing was added in this case, so there is nothing to remove.
    if (api().multi_add_handle(multi, handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    int running = 1;
    // Each round moves the transfer on, reads finished messages, then waits for the sockets. The
    // callbacks run inside multi_perform, on the calling thread.
    while (!done) {
        if (api().multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // The transfer's own result comes only through these messages; multi_perform's return
        // value covers just the multi handle.
        while (CURLMsg* message = api().multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) break;
        // No transfer is left and no result came, so going on would loop for ever.
        if (running == 0) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Waits for socket activity, but at most 1000 ms. The regular return lets on_progress
        // notice a silent server, so a read time-out may be seen about a second late.
        if (api().multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Every way out of the loop passes here, because the easy handle must be detached before the
    // next get() can add it again.
    api().multi_remove_handle(multi, handle);
    return result;
}

}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    CURL* handle = nullptr;
    // Own copy of the certificates: libcurl reads them in place, so they must stay unchanged while
    // a transfer runs.
    std::string roots;
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds read_timeout{0};
    // The easy handle goes before the multi handle it ran on. Either may be null when building the
    // client failed half-way.
    ~Impl() {
        if (handle != nullptr) api().easy_cleanup(handle);
        if (multi != nullptr) api().multi_cleanup(multi);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, since destroying the owned Impl needs its full
// definition.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient, std::string> build_http_client(const UpdateConfig& config) {
    // Comes first because api() dereferences an optional that is empty when the load failed.
    if (const LoadedCurl& curl = loaded_curl(); !curl.api) return tv::unexpected(curl.error);
    global_init_once();
    auto impl = std::make_unique<HttpClient::Impl>();
    impl->multi = make_multi_handle();
    impl->handle = api().easy_init();
    // On this and the next early return, Impl's destructor frees whichever handle was made.
    if (impl->multi == nullptr || impl->handle == nullptr) return tv::unexpected(std::string("could not create the HTTP client"));
    // Without roots no server certificate could be verified, so this fails before any request is
    // made.
    if (config.trusted_roots_pem.empty()) return tv::unexpected(std::string("no trusted root certificates"));
    impl->roots = std::string(config.trusted_roots_pem);
    impl->connect_timeout = config.connect_timeout;
    impl->read_timeout = config.read_timeout;
    return HttpClient(std::move(impl));
}

// Uses the client's single pair of handles, so a client can run one get() at a time.
Result<void, RequestFailure> HttpClient::get(const std::string& url,
                                             std::optional<std::chrono::milliseconds> total_timeout,
                                             const HeadHandler& on_head, const ChunkHandler& on_chunk) {
    CURL* h = impl_->handle;
    // Clears the options of the last request, with their pointers into its stack, but keeps open
    // connections. Every option therefore has to be set again below.
    api().easy_reset(h);
    Exchange exchange;
    exchange.on_head = &on_head;
    exchange.on_chunk = &on_chunk;
    exchange.handle = h;
    exchange.read_timeout = impl_->read_timeout;
    exchange.last_activity = Clock::now();

    char error_buffer[CURL_ERROR_SIZE] = {0};
    // NOCOPY hands over only the address, which saves copying the bundle for each request.
    curl_blob roots{impl_->roots.data(), impl_->roots.size(), CURL_BLOB_NOCOPY};
    // libcurl does not copy this list, so it is freed only after the transfer.
    curl_slist* headers = api().slist_append(nullptr, "accept: */*");

    api().easy_setopt(h, CURLOPT_URL, url.c_str());
    api().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    api().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is delivered as the answer itself: a 302 reaches the head handler, and the
    // release download stops because it is not 200.
    api().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api().easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    api().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    api().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for time-outs, which would not suit calls made on worker
    // threads.
    api().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A proxy's "200 Connection established" head is not the server's answer.
    api().easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    api().easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    api().easy_setopt(h, CURLOPT_OPENSOCKETDATA, nullptr);
    api().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Only the built-in roots: no certificate store of the machine is read.
    api().easy_setopt(h, CURLOPT_CAINFO, nullptr);
    api().easy_setopt(h, CURLOPT_CAPATH, nullptr);
    api().easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    api().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked for; the option above checks
    // only its chain.
    api().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // easy_setopt is variadic and reads numbers as long, so the casts and L suffixes are needed.
    api().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->connect_timeout.count()));
    // Zero means no overall limit: a large download may take as long as it needs while bytes keep
    // coming.
    api().easy_setopt(h, CURLOPT_TIMEOUT_MS, total_timeout ? static_cast<long>(total_timeout->count()) : 0L);
    api().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    api().easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    api().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    api().easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    // libcurl calls on_progress only with this switched off, and the read time-out depends on that
    // call.
    api().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    api().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    api().easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode code = perform(impl_->multi, h);
    api().slist_free_all(headers);

    // Tested before the code, which would show the caller's stop as an error. The text is empty
    // because the handler keeps its own.
    if (exchange.stopped_by_caller) return tv::unexpected(RequestFailure{true, {}});
    if (code == CURLE_OK) {
        // Without a head the caller's handler never judged the status, so this cannot count as
        // success.
        if (!exchange.head_delivered) return tv::unexpected(RequestFailure{false, "the server sent no response head"});
        return {};
    }
    if (exchange.read_timed_out) {
        return tv::unexpected(RequestFailure{
            false, "operation timed out: no data received for " + std::to_string(impl_->read_timeout.count()) + " ms"});
    }
    // The buffer usually says more than the code's general text; it starts zeroed, so an empty one
    // can be recognised.
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(api().easy_strerror(code));
    return tv::unexpected(RequestFailure{false, "error sending request for url (" + url + "): " + text});
}

// Meant for statuses from 400 up, as anything below 500 is called a client error. A 404 gives
// "HTTP status client error (404 Not Found) for url (...)"; without a reason only the number
// stands in the brackets.
std::string status_error_text(const ResponseHead& head, std::string_view url) {
    const char* kind = head.status >= 500 ? "server error" : "client error";
    std::string status = std::to_string(head.status);
    if (!head.reason.empty()) status += " " + head.reason;
    return "HTTP status " + std::string(kind) + " (" + status + ") for url (" + std::string(url) + ")";
}

}  // namespace tv::update
