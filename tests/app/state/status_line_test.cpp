#include "app/state/status_line.hpp"

#include "../stepped_clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::app {
namespace {

using namespace std::chrono_literals;

TEST(StatusLineTest, ANoticeClearsAfterMoreThanSixSecondsOthersStay) {
    test::SteppedClock time;
    StatusLine line(time.clock());
    EXPECT_EQ(current_status_message(line), std::nullopt);

    set_status_message(line, StatusKind::Notice, "Saved Lead");
    time.advance(6s);
    EXPECT_EQ(current_status_message(line), "Saved Lead");  // exactly 6 s is not more
    time.advance(1ms);
    expire_status_message(line);
    EXPECT_EQ(line.text(), std::nullopt);

    for (StatusKind kind : {StatusKind::Alert, StatusKind::Warning}) {
        set_status_message_str(line, kind, "Could not save");
        time.advance(1h);
        EXPECT_EQ(current_status_message(line), "Could not save");
        EXPECT_EQ(line.kind(), kind);
    }

    // A new message replaces the old one and restarts its clock.
    set_status_message(line, StatusKind::Notice, "first");
    time.advance(5s);
    StatusSink& sink = line;
    sink.post(StatusKind::Notice, "second");
    time.advance(5s);
    EXPECT_EQ(current_status_message(line), "second");
}

// Within one batch a Notice never hides a failure: the two read together, the failure
// first, and the line keeps the failure's kind so that it does not fade.
TEST(StatusLineTest, WithinABatchANoticeNeverReplacesAFailure) {
    struct Post {
        StatusKind kind;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<Post> posts;
        const char* text;
        StatusKind kind;
    };
    const StatusKind N = StatusKind::Notice, A = StatusKind::Alert, W = StatusKind::Warning;
    const Case cases[] = {
        {"alert, then notice", {{A, "not saved"}, {N, "Loaded Lead"}}, "not saved \u2014 Loaded Lead", A},
        {"notice, then alert", {{N, "Saved Lead"}, {A, "not saved"}}, "not saved \u2014 Saved Lead", A},
        {"warning, then two notices", {{W, "no input"}, {N, "one"}, {N, "two"}}, "no input \u2014 two", W},
        {"notices replace notices", {{N, "Comparing Slot B"}, {N, "Comparing Slot A"}}, "Comparing Slot A", N},
        {"a later failure replaces the failure", {{A, "first"}, {N, "done"}, {A, "second"}}, "second \u2014 done", A},
    };
    for (const Case& c : cases) {
        test::SteppedClock time;
        StatusLine line(time.clock());
        set_status_message(line, StatusKind::Alert, "from an earlier frame");
        {
            const StatusBatch batch(line);
            const StatusBatch nested(line);  // an inner batch is part of the outer one
            for (const Post& post : c.posts) line.post(post.kind, post.text);
        }
        EXPECT_EQ(current_status_message(line), c.text) << c.what;
        EXPECT_EQ(line.kind(), c.kind) << c.what;
        time.advance(1h);
        if (c.kind != StatusKind::Notice) EXPECT_EQ(current_status_message(line), c.text) << c.what << ", an hour later";

        // The next batch starts afresh: its notice replaces what is shown.
        const StatusBatch next(line);
        line.post(StatusKind::Notice, "Reset Boost to defaults");
        EXPECT_EQ(current_status_message(line), "Reset Boost to defaults") << c.what;
    }
}

}  // namespace
}  // namespace tv::app
