// However a server ends, nothing of it is left and every call gets one of the
// program's own texts: a stop or the window's close ends a server that no
// longer reads its input, and calls queued when a server dies are told so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <functional>
#include <future>
#include <map>
#include <optional>

#include "platform/process.h"
#include "platform/unique_fd.h"
#include "shell/close_cleanup.h"
#include "support/answer_tally.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::eventually;
using test::execute_args;
using test::start_args;
using Clock = std::chrono::steady_clock;

// How full the process's standard input pipe is.
struct PipeFill {
    int held = 0;
    int capacity = 0;
};
std::optional<PipeFill> input_pipe_fill(pid_t pid) {
    UniqueFd input(::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    PipeFill fill;
    if (!input || ::ioctl(input.get(), FIONREAD, &fill.held) != 0) return std::nullopt;
    fill.capacity = ::fcntl(input.get(), F_GETPIPE_SZ);
    return fill;
}

struct ServerEndTest : test::AgentTasksTest {
    void start(const json& rules) {
        fake.set_rules(rules);
        ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), "MCP服务器已启动并初始化完成");
    }

    void execute(const json& call, test::AnswerTally& answers) {
        dispatcher.call("execute_mcp_command", {{"command", call.dump()}}, answers.record());
    }
};

// One server and the ways to call and to stop it.
struct Case {
    const char* what;
    std::function<void(ServerEndTest&)> start;
    std::function<void(ServerEndTest&, const json&, test::AnswerTally&)> execute;
    std::function<void(ServerEndTest&)> stop;
};

TEST_F(ServerEndTest, AStopOrACloseEndsAServerThatNoLongerReadsWhileItsInputIsFull) {
    const auto main_start = [](ServerEndTest& t) { t.ok_text("start_mcp_server", browser_settings_args()); };
    const auto main_execute = [](ServerEndTest& t, const json& call, test::AnswerTally& answers) { t.execute(call, answers); };
    const Case cases[] = {
        {"stop_mcp_server", main_start, main_execute,
         [](ServerEndTest& t) { EXPECT_EQ(t.ok_text("stop_mcp_server"), "MCP服务器已停止"); }},
        {"the window's close", main_start, main_execute, [](ServerEndTest& t) { close_request_cleanup(t.state); }},
        {"mcp_instance_stop",
         [](ServerEndTest& t) { t.ok_text("mcp_instance_start", start_args("deaf", "new-browser")); },
         [](ServerEndTest& t, const json& call, test::AnswerTally& answers) {
             t.dispatcher.call("mcp_instance_execute", execute_args("deaf", call), answers.record());
         },
         [](ServerEndTest& t) { EXPECT_EQ(t.ok_text("mcp_instance_stop", {{"instanceId", "deaf"}}), "MCP服务器已停止"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.set_rules({{"@start", {{{"stubborn", true}}, {{"spawn_tree", true}}}}, {"deaf", {{{"stop_reading", true}}}}});
        c.start(*this);
        const pid_t pid = last_server_pid();
        auto tree = fake.events("tree").back()["pids"];
        test::AnswerTally answers;
        c.execute(*this, {{"name", "deaf"}}, answers);
        ASSERT_TRUE(eventually([&] { return fake.received(pid).size() == 3; }));
        // Two calls, each smaller than the pipe, together more: once the pipe
        // holds more than the first one's line, the I/O thread has taken both
        // and is left in the middle of the second's write.
        auto fill = input_pipe_fill(pid);
        ASSERT_TRUE(fill && fill->held == 0 && fill->capacity > 0);
        const std::string big(static_cast<std::size_t>(fill->capacity) * 3 / 4, 'x');
        for (int i = 0; i < 2; ++i) c.execute(*this, {{"name", "echo"}, {"arguments", {{"text", big}}}}, answers);
        const int one_line = static_cast<int>(big.size()) + 256;
        ASSERT_TRUE(eventually([&] {
            fill = input_pipe_fill(pid);
            return fill && fill->held > one_line;
        }));

        const auto deadline = Clock::now() + 1s;
        auto stopped = std::async(std::launch::async, [&] { c.stop(*this); });
        EXPECT_EQ(stopped.wait_until(deadline), std::future_status::ready);
        EXPECT_TRUE(eventually([&] { return !process_running(pid); }, 0ms)) << "the stop answered, the server lives";
        for (const auto& child : tree) EXPECT_TRUE(test::process_ends(child.get<pid_t>()));
        EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
        EXPECT_TRUE(answers.wait_for(3, 1s));
        EXPECT_EQ(answers.failures(), (std::map<std::string, int>{{"MCP服务器已停止，命令未完成", 3}}));

        stopped.wait();
        if (process_running(pid)) kill_process_tree(static_cast<std::uint32_t>(pid));  // left by a stop that failed above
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
