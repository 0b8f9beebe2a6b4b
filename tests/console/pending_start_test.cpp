// A stop or the window's close while server starts wait for their initialize
// reply: each start is called off at once, its process tree ends, and every
// call is answered within a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::kStartStopped;
using test::start_args;
using Clock = std::chrono::steady_clock;

using PendingStartTest = test::AgentTasksTest;

// One round of the test: the starts are sent together and left waiting, then the stop is run
// against them. An empty optional from the stop skips the check of its answer.
struct Case {
    const char* what;
    std::vector<std::pair<const char*, json>> starts;
    // The stop, and its answer; nothing for the window's close, which answers nothing.
    std::function<std::optional<CommandResult>(PendingStartTest&)> stop;
};

TEST_F(PendingStartTest, AStopOrACloseCallsOffStartsThatWaitForTheirHandshake) {
    // The three kinds of start: the main server, an instance with its own browser, and an instance
    // that is a tab. The close has to call off all three at once, while each stop command is tried
    // on the one start it names.
    const std::pair<const char*, json> main{"start_mcp_server", browser_settings_args()};
    const std::pair<const char*, json> own{"mcp_instance_start", start_args("own", "new-browser")};
    const std::pair<const char*, json> tab{"mcp_instance_start", start_args("tab", "new-tab")};
    const Case cases[] = {
        {"stop_mcp_server", {main}, [](PendingStartTest& t) { return t.call("stop_mcp_server"); }},
        {"mcp_instance_stop", {own}, [](PendingStartTest& t) { return t.call("mcp_instance_stop", {{"instanceId", "own"}}); }},
        {"the window's close", {main, own, tab}, [](PendingStartTest& t) {
             close_request_cleanup(t.state);
             return std::optional<CommandResult>();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Servers that never answer initialize, each with a process tree below it.
        fake.set_rules({{"@start", {{{"spawn_tree", true}}}}, {"initialize", {{{"hold", true}}}}});
        // The fake server's records grow from round to round, so each round remembers the earlier
        // counts and process ids and looks only at what was added.
        auto known = fake.process_ids();
        auto asked = requests("initialize");
        auto trees = fake.events("tree").size();
        std::vector<std::future<CommandResult>> starts;
        for (const auto& [name, args] : c.starts) starts.push_back(call_async(name, args));
        // Waits for both the handshake request and the process tree of each start. A stop sent
        // sooner could meet a server that is not yet waiting, or one whose child processes do not
        // exist yet.
        ASSERT_TRUE(test::eventually([&] {
            return requests("initialize") == asked + c.starts.size() && fake.events("tree").size() == trees + c.starts.size();
        }));
        std::vector<pid_t> pids;
        for (pid_t pid : fake.process_ids())
            if (std::find(known.begin(), known.end(), pid) == known.end()) pids.push_back(pid);
        // Each server counts three processes, itself and two below it, so the close with its three
        // starts has to end nine.
        ASSERT_EQ(pids.size(), 3 * c.starts.size());

        // One deadline covers the stop's answer, the answers of the starts and the end of the
        // processes, so together they get one second, not one second each.
        const auto deadline = Clock::now() + 1s;
        auto stopped = std::async(std::launch::async, [&] { return c.stop(*this); });
        ASSERT_EQ(stopped.wait_until(deadline), std::future_status::ready);
        if (auto answer = stopped.get()) {
            ASSERT_TRUE(answer->ok()) << answer->error();
            EXPECT_EQ(answer->value(), "MCP服务器已停止");
        }
        for (auto& start : starts) {
            ASSERT_EQ(start.wait_until(deadline), std::future_status::ready);
            auto answer = start.get();
            ASSERT_FALSE(answer.ok()) << answer.value();
            EXPECT_EQ(answer.error(), kStartStopped);
        }
        // May be negative once the earlier waits have used up the second; the clamp to zero below
        // keeps the polling time valid.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        for (pid_t pid : pids)
            EXPECT_TRUE(test::eventually([&] { return !process_running(pid); }, std::max(left, 0ms))) << pid;

        // Nothing was kept, and the same starts succeed now.
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        EXPECT_FALSE(task("own"));
        EXPECT_TRUE(state.instances.lock_anyway()->empty());
        // Without the hold rule the handshakes finish, so a start that fails now would point to
        // something left behind by the one called off.
        fake.set_rules(json::object());
        for (const auto& [name, args] : c.starts) EXPECT_TRUE(call(name, args).ok()) << name;
        ok_text("stop_mcp_server");
        // Both ids are stopped in every round, even where they were not started, so stopping an
        // unknown id has to count as a success.
        for (const char* id : {"own", "tab"}) ok_text("mcp_instance_stop", {{"instanceId", id}});
    }
}

}  // namespace
}  // namespace qv
