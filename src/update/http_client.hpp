#pragma once

#include "common/result.hpp"
#include "update/update_config.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::update {

// What arrived before the body.
struct ResponseHead {
    long status = 0;
    std::string reason;                           // the status line's reason phrase, maybe empty
    std::optional<std::uint64_t> content_length;  // stated length, if the response gave one
};

enum class Flow { Continue, Stop };

// Why a request ended early: stopped by one of the caller's callbacks (the caller knows why), or a
// transport failure with the client's own text.
struct RequestFailure {
    bool stopped_by_caller = false;
    std::string text;
};

// One HTTPS client for one request: "https" only, redirects never followed, HTTP/1.1, roots from the
// configuration only, no compression, no User-Agent, "accept: */*", proxies from the environment.
// Requests block the calling thread.
class HttpClient {
public:
    using HeadHandler = std::function<Flow(const ResponseHead&)>;
    using ChunkHandler = std::function<Flow(std::string_view)>;

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // GET url; total_timeout bounds the whole exchange when given. The head handler runs once, for the
    // final (non-1xx) head; the chunk handler for each piece of the body in order.
    Result<void, RequestFailure> get(const std::string& url, std::optional<std::chrono::milliseconds> total_timeout,
                                     const HeadHandler& on_head, const ChunkHandler& on_chunk);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    friend Result<HttpClient, std::string> build_http_client(const UpdateConfig& config);
    std::unique_ptr<Impl> impl_;
};

Result<HttpClient, std::string> build_http_client(const UpdateConfig& config = default_update_config());

// The client's text for an error status: tells a client error from a server error and names the status.
std::string status_error_text(const ResponseHead& head, std::string_view url);

}  // namespace tv::update
