// Starts that fail leave no process behind and answer their fixed texts.
#include <gtest/gtest.h>

#include "mcp/server_start.h"
#include "support/fake_mcp.h"
#include "support/waiting.h"

namespace qv {
namespace {

using nlohmann::json;

struct FailedStartTest : ::testing::Test {
    test::FakeMcp fake;

    // The start's error, after checking that the fake and everything below it are gone.
    std::string failed_start(const json& rules) {
        fake.set_rules(rules);
        PendingStart pending;
        auto started = start_mcp_process("k", BrowserSettings{}, pending);
        EXPECT_FALSE(started.ok());
        auto starts = fake.events("start");
        EXPECT_EQ(starts.size(), 1u);
        for (pid_t pid : fake.process_ids()) EXPECT_TRUE(test::process_ends(pid)) << pid;
        return started.ok() ? "" : started.error();
    }
};

TEST_F(FailedStartTest, AnErrorReplyToInitialize) {
    auto error = failed_start({{"initialize",
                                {{{"spawn_tree", true}},
                                 {{"error", {{"code", -32000}, {"message", "不行"}}}}}}});
    EXPECT_EQ(error, R"(MCP初始化失败: MCP错误: {"code":-32000,"message":"不行"})");
}

TEST_F(FailedStartTest, OutputEndingBeforeTheReply) {
    auto error = failed_start({{"initialize", {{{"exit", 1}}}}});
    EXPECT_EQ(error, "MCP初始化失败: MCP进程已关闭");
}

TEST_F(FailedStartTest, AServerThatIsGoneBeforeTheRequestIsSent) {
    // The request reaches the I/O thread before the end of output (and fails
    // with it), or after the child's input closed (and its write fails), or the
    // thread has ended already (and the send fails).
    auto error = failed_start({{"@start", {{{"exit", 1}}}}});
    EXPECT_TRUE(error == "MCP初始化失败: MCP进程已关闭" || error == "发送initialize失败: MCP进程已关闭" ||
                error == "MCP初始化失败: 发送命令失败: MCP进程已关闭")
        << error;
}

TEST_F(FailedStartTest, NoNpxOnThePath) {
    test::TempFolder empty;
    test::ScopedEnv path("PATH", empty.path().string());
    PendingStart pending;
    auto started = start_mcp_process("k", BrowserSettings{}, pending);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "启动MCP服务器失败: No such file or directory (os error 2)");
}

// Waits the full minute of the handshake's time-out.
TEST_F(FailedStartTest, SlowInitializeTimesOutAfterAMinute) {
    auto error = failed_start({{"initialize", {{{"spawn_tree", true}}}}});
    EXPECT_EQ(error, "MCP初始化超时(60秒)，可能npx正在下载包，请稍后重试");
}

}  // namespace
}  // namespace qv
