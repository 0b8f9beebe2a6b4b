/*
 * Drives the main server through start, status, stop and restart, and pins the exact answers and
 * log lines. These commands share one slot, which is empty, holds a live server, or holds one
 * whose process has died; status answers stopped for both of the first and last states. The tests
 * move the slot between these states through commands and fake server rules, then check what the
 * next command makes of it. One test breaks the slot's lock instead, after which the commands
 * tried there report the lock.
 */
#include <gtest/gtest.h>

#include "mcp/request.h"
#include "platform/process.h"
#include "support/console_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::browser_settings_args;
using test::eventually;

constexpr const char* kStarted = "MCP服务器已启动并初始化完成";

struct MainServerTest : test::ConsoleTest {};

TEST_F(MainServerTest, StartStatusStopAndTheirSecondNames) {
    // Both pairs of names work on the same slot, so a server started under one name is seen,
    // refused a second start and reported as stopped under the other.
    for (auto [start, stop] : {std::pair{"start_mcp_server", "stop_mcp_server"}, {"open_browser", "close_browser"}}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        testing::internal::CaptureStdout();
        EXPECT_EQ(ok_text(start, browser_settings_args()), kStarted);
        auto log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("工作目录: "), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("\n") + kStarted + "\n"), std::string::npos) << log;
        // The main server's start must not be logged with the prefix for instances.
        EXPECT_EQ(log.find("MCP实例 "), std::string::npos) << log;
        pid_t pid = last_server_pid();
        EXPECT_EQ(ok_text("mcp_server_status"), "running");

        // A second start changes nothing, not even the configuration file.
        auto starts = fake.events("start").size();
        // The differing launch argument shows that new settings are not applied to a running
        // server: the answer is a success, but no process is started.
        EXPECT_EQ(ok_text("start_mcp_server", browser_settings_args("--other")), "MCP服务器已在运行");
        EXPECT_EQ(ok_text("open_browser", browser_settings_args("--other")), "MCP服务器已在运行");
        EXPECT_EQ(fake.events("start").size(), starts);

        EXPECT_EQ(ok_text(stop), "MCP服务器已停止");
        EXPECT_FALSE(process_running(pid));
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        EXPECT_EQ(ok_text("stop_mcp_server"), "MCP服务器未运行");
        EXPECT_EQ(ok_text("close_browser"), "MCP服务器未运行");
    }
}

TEST_F(MainServerTest, TheMainProfileIsSingleUnlessAProjectIsGiven) {
    ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), kStarted);
    // The fifth argument of the server's command line is the profile folder. An empty project id
    // gives User_Data_single, and p1 gives User_Data_p1.
    EXPECT_EQ(fake.events("start").back()["argv"][4],
              (fake.local_app_data() / "Quorvatellix" / "User_Data_single").string());
    ok_text("stop_mcp_server");
    auto args = browser_settings_args();
    args["projectId"] = "p1";
    ASSERT_EQ(ok_text("start_mcp_server", args), kStarted);
    EXPECT_EQ(fake.events("start").back()["argv"][4],
              (fake.local_app_data() / "Quorvatellix" / "User_Data_p1").string());
}

TEST_F(MainServerTest, ArgumentsAreCheckedBeforeAnyServerWork) {
    auto fractional = browser_settings_args();
    // The window position has to be a whole number, so 10.5 is refused just as a missing key is,
    // under all four names that take these settings.
    fractional["windowX"] = 10.5;
    auto missing = browser_settings_args();
    missing.erase("userAgent");
    for (const auto& args : {fractional, missing})
        for (const char* name : {"start_mcp_server", "open_browser", "restart_mcp_server", "restart_browser"})
            error_text(name, args);
    EXPECT_EQ(error_text("start_mcp_server", missing), "command start_mcp_server missing required key userAgent");
    EXPECT_TRUE(fake.events("start").empty());
}

TEST_F(MainServerTest, AFailedStartLeavesTheSlotEmpty) {
    fake.set_rules({{"initialize", {{{"error", {{"code", 1}}}}}}});
    EXPECT_EQ(error_text("start_mcp_server", browser_settings_args()), R"(MCP初始化失败: MCP错误: {"code":1})");
    EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
    // Checked without polling: by the time the failed start is answered, its process must already
    // be gone.
    EXPECT_FALSE(process_running(last_server_pid()));
    // With the error rule removed, the same start succeeds, which it could not do if the failed
    // server still occupied the slot.
    fake.set_rules(json::object());
    EXPECT_EQ(ok_text("start_mcp_server", browser_settings_args()), kStarted);
}

TEST_F(MainServerTest, AServerWhoseChildDiedIsStoppedAndCanBeStartedAgain) {
    // The server exits with code 3 when the tool named die is called, while that call is still
    // waiting for its reply.
    fake.set_rules({{"die", {{{"exit", 3}}}}});
    ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), kStarted);
    EXPECT_EQ(error_text("execute_mcp_command", {{"command", R"({"name":"die"})"}}), "MCP进程已关闭");
    // Polled, because the status may lag a little behind the error of the call that ended the
    // process.
    EXPECT_TRUE(eventually([&] { return ok_text("mcp_server_status") == "stopped"; }));
    EXPECT_EQ(error_text("execute_mcp_command", {{"command", R"({"name":"echo"})"}}),
              "发送命令失败: MCP进程已关闭");
    // No stop is needed in between: a start replaces a dead server, while a live one would have
    // been answered as already running.
    EXPECT_EQ(ok_text("start_mcp_server", browser_settings_args()), kStarted);
    EXPECT_EQ(ok_text("mcp_server_status"), "running");
}

TEST_F(MainServerTest, StoppingAServerWhoseChildDiedEmptiesTheSlot) {
    fake.set_rules({{"die", {{{"exit", 3}}}}});
    ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), kStarted);
    error_text("execute_mcp_command", {{"command", R"({"name":"die"})"}});
    ASSERT_TRUE(eventually([&] { return ok_text("mcp_server_status") == "stopped"; }));
    // The shutdown request cannot reach a dead process, so this stop reports a failure, yet it
    // empties the slot: the next stop finds nothing to do.
    EXPECT_EQ(error_text("stop_mcp_server"), "发送关闭请求失败: MCP进程已关闭");
    EXPECT_EQ(ok_text("stop_mcp_server"), "MCP服务器未运行");
}

TEST_F(MainServerTest, RestartLogsTheStopPausesAndStarts) {
    for (const char* name : {"restart_mcp_server", "restart_browser"}) {
        SCOPED_TRACE(name);
        // False in the first pass and true in the second, where the server of the first restart is
        // still up. The loop thus covers both stop results that a restart can log.
        auto running = ok_text("mcp_server_status") == "running";
        testing::internal::CaptureStdout();
        auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(ok_text(name, browser_settings_args()), std::string("重启成功: ") + kStarted);
        auto took = std::chrono::steady_clock::now() - begun;
        auto log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(running ? "停止结果: Ok(\"MCP服务器已停止\")\n" : "停止结果: Ok(\"MCP服务器未运行\")\n"),
                  std::string::npos)
            << log;
        // Only the lower bound is checked: the restart has to pause for at least three seconds
        // between stop and start.
        EXPECT_GE(took, std::chrono::seconds(3));
        EXPECT_EQ(ok_text("mcp_server_status"), "running");
    }
}

TEST_F(MainServerTest, ARestartWhoseStartFailsSaysSo) {
    // PATH points to an empty folder, so the program to launch is not found and the start fails
    // with error 2, the system's code for a missing file. The restart puts its own prefix before
    // the start's message.
    test::TempFolder empty;
    test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(error_text("restart_mcp_server", browser_settings_args()),
              "重启失败: 启动MCP服务器失败: No such file or directory (os error 2)");
}

TEST_F(MainServerTest, ABrokenSlotIsReported) {
    try {
        // The guard is destroyed while the exception unwinds the stack, and this marks the lock as
        // broken. An ordinary release at the end of a block would leave it usable.
        auto held = state.mcp_server.lock_anyway();
        throw std::runtime_error("a task failed while holding the slot");
    } catch (const std::runtime_error&) {
    }
    for (const char* name : {"mcp_server_status", "stop_mcp_server"})
        EXPECT_EQ(error_text(name), "锁获取失败: poisoned lock: another task failed inside");
    EXPECT_EQ(error_text("start_mcp_server", browser_settings_args()),
              "锁获取失败: poisoned lock: another task failed inside");
    EXPECT_EQ(error_text("execute_mcp_command", {{"command", R"({"name":"echo"})"}}),
              "锁获取失败: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace qv
