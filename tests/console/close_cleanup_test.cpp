#include "shell/close_cleanup.h"

#include <gtest/gtest.h>

#include <future>

#include "mcp/server_start.h"
#include "platform/process.h"
#include "support/agent_tasks_fixture.h"
#include "support/answer_tally.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::browser_settings_args;
using test::kStartStopped;
using test::start_args;

struct CloseCleanupTest : test::ConsoleTest {};

TEST_F(CloseCleanupTest, StopsTheMainServerAndEveryInstanceAndLeavesTheHandles) {
    fake.set_rules({{"@start", {{{"spawn_tree", true}}}}});
    ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), "MCP服务器已启动并初始化完成");
    for (const char* key : {"task-1", "__shared__"}) {
        PendingStart pending;
        auto handle = start_mcp_process(key, BrowserSettings{}, pending);
        ASSERT_TRUE(handle.ok()) << handle.error();
        state.instances.lock_anyway()->emplace(key, std::move(handle).value());
    }
    auto pids = fake.process_ids();
    ASSERT_EQ(pids.size(), 9u);

    testing::internal::CaptureStdout();
    close_request_cleanup(state);
    auto log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(log.rfind("窗口关闭，清理所有MCP进程...\n", 0), 0u) << log;
    for (pid_t pid : pids) EXPECT_TRUE(test::process_ends(pid)) << pid;
    EXPECT_TRUE(state.mcp_server.lock_anyway()->has_value());
    EXPECT_EQ(state.instances.lock_anyway()->size(), 2u);
    EXPECT_EQ(ok_text("mcp_server_status"), "stopped");

    // A second close finds every server gone and ends at once.
    testing::internal::CaptureStdout();
    close_request_cleanup(state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "窗口关闭，清理所有MCP进程...\n");
}

TEST_F(CloseCleanupTest, WithoutServersOnlyTheNotice) {
    testing::internal::CaptureStdout();
    close_request_cleanup(state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "窗口关闭，清理所有MCP进程...\n");
}

TEST_F(CloseCleanupTest, BrokenLocksAreReadAllTheSame) {
    ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), "MCP服务器已启动并初始化完成");
    pid_t pid = last_server_pid();
    try {
        auto held = state.mcp_server.lock_anyway();
        throw std::runtime_error("fatal");
    } catch (const std::runtime_error&) {
    }
    close_request_cleanup(state);
    EXPECT_FALSE(process_running(pid));
}

using CloseWhileStartingTest = test::AgentTasksTest;

// Pages can still ask for a start while the window closes (a page loading
// starts its server by itself): a start asked once the close has begun is
// called off when it is asked, and no server of it runs after the close.
TEST_F(CloseWhileStartingTest, AStartAskedWhileTheCloseRunsIsCalledOff) {
    const std::pair<const char*, nlohmann::json> starts[] = {
        {"start_mcp_server", browser_settings_args()},
        {"mcp_instance_start", start_args("own", "new-browser")},
        {"mcp_instance_start", start_args("tab", "new-tab")},
    };
    const std::map<std::string, int> called_off{{kStartStopped, 1}};
    for (const auto& [name, args] : starts) {
        SCOPED_TRACE(args.dump());
        // A main start in its handshake, and a second one waiting for its turn.
        fake.set_rules({{"initialize", {{{"hold", true}}}}});
        const auto asked = requests("initialize");
        test::AnswerTally handshaking, waiting, late;
        dispatcher.call("start_mcp_server", browser_settings_args(), handshaking.record());
        ASSERT_TRUE(test::eventually([&] { return requests("initialize") == asked + 1; }));
        dispatcher.call("start_mcp_server", browser_settings_args(), waiting.record());
        const auto spawned = fake.events("start").size();
        std::future<void> closed;
        {
            // The close then waits where it reads the running servers, as it
            // does behind a command that holds the table, until released.
            auto instances = state.instances.lock_anyway();
            closed = std::async(std::launch::async, [this] { close_request_cleanup(state); });
            // Called off as the close begins: the close runs from here on.
            ASSERT_TRUE(waiting.wait_for(1, 1s));
            ASSERT_EQ(waiting.failures(), called_off);

            dispatcher.call(name, args, late.record());
            EXPECT_TRUE(late.wait_for(1, 1s)) << "the start waits while the close is held";
            EXPECT_EQ(late.failures(), called_off);
        }
        EXPECT_EQ(closed.wait_for(1s), std::future_status::ready) << "the close, released, still waits";
        EXPECT_TRUE(handshaking.wait_for(1, 1s));
        EXPECT_EQ(handshaking.failures(), called_off);
        EXPECT_EQ(fake.events("start").size(), spawned) << "a server was started during the close";
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        EXPECT_TRUE(state.instances.lock_anyway()->empty());
    }
}

}  // namespace
}  // namespace qv
