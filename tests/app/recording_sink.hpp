#pragma once

#include "app/state/status_message.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tv::app::test {

// Keeps every status message posted to it, in order.
struct RecordingSink : StatusSink {
    struct Post {
        StatusKind kind;
        std::string text;
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
    void post(StatusKind kind, std::string text) override { posts.push_back({kind, std::move(text)}); }
};

}  // namespace tv::app::test
