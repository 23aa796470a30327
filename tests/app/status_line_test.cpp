/*
 * Uses a hand-stepped clock to check how long a message of each kind is shown. A Notice is dropped
 * once it is more than six seconds old, while an Alert or a Warning is still there after an hour.
 */
#include "app/status_line.hpp"

#include "stepped_clock.hpp"

#include <gtest/gtest.h>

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
    // Ten seconds have passed since "first" but only five since "second", so this holds only if
    // posting restarted the age.
    EXPECT_EQ(current_status_message(line), "second");
}

}  // namespace
}  // namespace tv::app
