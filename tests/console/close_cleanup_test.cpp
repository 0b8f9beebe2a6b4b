#include "shell/close_cleanup.h"

#include <gtest/gtest.h>

#include "mcp/server_start.h"
#include "platform/process.h"
#include "support/console_fixture.h"

namespace qv {
namespace {

using test::browser_settings_args;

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

}  // namespace
}  // namespace qv
