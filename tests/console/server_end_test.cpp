// However a server ends, nothing of it is left and every call gets one of the
// program's own texts: a stop or the window's close ends a server that no
// longer reads its input, and calls queued when a server dies are told so.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include "platform/process.h"
#include "shell/close_cleanup.h"
#include "support/answer_tally.h"
#include "support/console_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::eventually;
using Clock = std::chrono::steady_clock;

struct ServerEndTest : test::ConsoleTest {
    void start(const json& rules) {
        fake.set_rules(rules);
        ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), "MCP服务器已启动并初始化完成");
    }

    void execute(const json& call, test::AnswerTally& answers) {
        dispatcher.call("execute_mcp_command", {{"command", call.dump()}}, answers.record());
    }
};

TEST_F(ServerEndTest, AStopOrACloseEndsAServerThatNoLongerReadsWhileItsInputIsFull) {
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"stop_mcp_server", [&] { EXPECT_EQ(ok_text("stop_mcp_server"), "MCP服务器已停止"); }},
        {"the window's close", [&] { close_request_cleanup(state); }},
    };
    const std::string big(400 * 1024, 'x');
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        start({{"@start", {{{"stubborn", true}}, {{"spawn_tree", true}}}}, {"deaf", {{{"stop_reading", true}}}}});
        const pid_t pid = last_server_pid();
        auto tree = fake.events("tree").back()["pids"];
        test::AnswerTally answers;
        execute({{"name", "deaf"}}, answers);
        ASSERT_TRUE(eventually([&] { return fake.received(pid).size() == 3; }));
        // Two calls more than the pipe holds: the I/O thread is left in the middle of a write.
        for (int i = 0; i < 2; ++i) execute({{"name", "echo"}, {"arguments", {{"text", big}}}}, answers);
        std::this_thread::sleep_for(300ms);

        const auto deadline = Clock::now() + 2s;
        auto stopped = std::async(std::launch::async, stop);
        EXPECT_EQ(stopped.wait_until(deadline), std::future_status::ready);
        EXPECT_TRUE(eventually([&] { return !process_running(pid); }, 0ms)) << "the stop answered, the server lives";
        for (const auto& child : tree) EXPECT_TRUE(test::process_ends(child.get<pid_t>()));
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        EXPECT_TRUE(answers.wait_for(3, 1s));
        EXPECT_EQ(answers.failures(), (std::map<std::string, int>{{"MCP服务器已停止，命令未完成", 3}}));

        stopped.wait();
        kill_process_tree(static_cast<std::uint32_t>(pid));  // left by a stop that failed above
    }
}

TEST_F(ServerEndTest, CallsQueuedWhenTheServerDiesAreToldItClosedInTheProgramsWords) {
    constexpr int kCalls = 1000;
    constexpr int kAnswered = 5;
    start({{"@start", {{{"exit_after_calls", kAnswered}}}}});
    test::AnswerTally answers;
    for (int i = 0; i < kCalls; ++i) execute({{"name", "echo"}, {"arguments", {{"i", i}}}}, answers);
    ASSERT_TRUE(answers.wait_for(kCalls, 20s));

    EXPECT_LE(answers.succeeded(), kAnswered);
    for (const auto& [text, count] : answers.failures())
        EXPECT_TRUE(text == "MCP进程已关闭" || text == "发送命令失败: MCP进程已关闭") << count << " times: " << text;
}

}  // namespace
}  // namespace qv
