// A stop waits for the starts it calls off only while they hold a thread.
#include "mcp/pending_starts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(PendingStarts, AStopMetByARestartsPauseEndsWhenThePauseBegins) {
    PendingStarts starts;
    auto entry = starts.enter(std::string("t"));
    ASSERT_TRUE(entry.start().begin());  // the restart takes down its server on a worker
    auto stop = std::async(std::launch::async, [&] { return starts.call_off(std::string("t"), 10s); });
    while (!entry.start().called_off()) std::this_thread::sleep_for(1ms);
    entry.start().pause();  // then waits out its pause, holding no thread
    // Bound: far under the stop's own limit, which it waited out before.
    ASSERT_EQ(stop.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(stop.get());
}

}  // namespace
}  // namespace qv
