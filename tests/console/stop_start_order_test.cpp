// A stop and a start of one server asked back to back, in the order a page
// asks them: a start asked after a stop waits for that stop and then starts,
// never answered as running for the server the stop takes down; a stop asked
// after a start calls it off or stops what it started.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::kStartStopped;
using test::start_args;

constexpr int kRounds = 40;

struct StopStartOrderTest : test::AgentTasksTest {
    std::shared_future<CommandResult> ask(const std::string& name, const json& args = json::object()) {
        return test::ask_command(dispatcher, name, args);
    }

    static CommandResult answer(const std::shared_future<CommandResult>& asked, std::chrono::milliseconds bound) {
        return test::answer_within(asked, bound);
    }

    // Asks two commands back to back, as a page may, and waits for both answers.
    std::pair<CommandResult, CommandResult> back_to_back(const char* first, const json& first_args,
                                                         const char* second, const json& second_args) {
        auto first_answer = ask(first, first_args);
        auto second_answer = ask(second, second_args);
        return {answer(first_answer, 30s), answer(second_answer, 30s)};
    }
};

struct Server {
    const char* what;
    const char* start;
    json start_args;
    const char* stop;
    json stop_args;
    const char* started;  // the start's answer when it started the server
    const char* stopped;  // the stop's answer when it stopped a running server
    std::function<bool(StopStartOrderTest&)> runs;
};

const Server kServers[] = {
    {"the main server", "start_mcp_server", browser_settings_args(), "stop_mcp_server", json::object(),
     "MCP服务器已启动并初始化完成", "MCP服务器已停止",
     [](StopStartOrderTest& t) { return t.ok_text("mcp_server_status") == "running"; }},
    {"the main server, second names", "open_browser", browser_settings_args(), "close_browser", json::object(),
     "MCP服务器已启动并初始化完成", "MCP服务器已停止",
     [](StopStartOrderTest& t) { return t.ok_text("mcp_server_status") == "running"; }},
    {"a task with its own server", "mcp_instance_start", start_args("t", "new-browser"), "mcp_instance_stop",
     {{"instanceId", "t"}}, "MCP实例 t 已启动 (独立浏览器, 项目ID: )", "MCP服务器已停止",
     [](StopStartOrderTest& t) { return t.task("t").has_value(); }},
    {"a tab task", "mcp_instance_start", start_args("t", "new-tab"), "mcp_instance_stop", {{"instanceId", "t"}},
     "标签页任务 t 已创建 (共享MCP实例)", "标签页任务 t 已停止",
     [](StopStartOrderTest& t) { return t.task("t").has_value(); }},
};

TEST_F(StopStartOrderTest, AStartAskedAfterAStopWaitsForItAndStartsAgain) {
    for (const auto& server : kServers) {
        SCOPED_TRACE(server.what);
        ASSERT_EQ(ok_text(server.start, server.start_args), server.started);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            auto [stopped, started] = back_to_back(server.stop, server.stop_args, server.start, server.start_args);
            ASSERT_TRUE(stopped.ok()) << stopped.error();
            EXPECT_EQ(stopped.value(), server.stopped);
            ASSERT_TRUE(started.ok()) << started.error();
            ASSERT_EQ(started.value(), server.started);
            ASSERT_TRUE(server.runs(*this));
        }
        ok_text(server.stop, server.stop_args);
    }
}

// A restart is a stop and a start: one asked after a stop waits for it too
// (and then finds what the stop left), and its own stop leaves a start asked
// after it alone.
TEST_F(StopStartOrderTest, ARestartKeepsItsPlaceBetweenAStopAndAStart) {
    struct Case {
        const Server& server;
        const char* restart;
        json restart_args;
        CommandResult after_stop;  // the restart's answer when asked right after a stop
    };
    const Case cases[] = {
        {kServers[0], "restart_mcp_server", browser_settings_args(),
         success("重启成功: MCP服务器已启动并初始化完成")},
        {kServers[2], "mcp_instance_restart", test::restart_args("t"), failure("实例 t 不存在")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.what);
        ASSERT_EQ(ok_text(c.server.start, c.server.start_args), c.server.started);
        auto [stopped, restarted] = back_to_back(c.server.stop, c.server.stop_args, c.restart, c.restart_args);
        EXPECT_EQ(stopped.value(), "MCP服务器已停止");
        EXPECT_EQ(restarted.ok(), c.after_stop.ok());
        EXPECT_EQ(restarted.ok() ? restarted.value() : restarted.error(),
                  c.after_stop.ok() ? c.after_stop.value() : c.after_stop.error());
        if (!c.server.runs(*this)) {
            ASSERT_EQ(ok_text(c.server.start, c.server.start_args), c.server.started);
        }

        auto [restarted_too, started] =
            back_to_back(c.restart, c.restart_args, c.server.start, c.server.start_args);
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(started.value(), c.server.started);
        EXPECT_TRUE(restarted_too.ok()) << restarted_too.error();
        EXPECT_TRUE(c.server.runs(*this));
        ok_text(c.server.stop, c.server.stop_args);
    }
}

TEST_F(StopStartOrderTest, AStopAskedAfterAStartCallsItOffOrStopsWhatItStarted) {
    for (const auto& server : kServers) {
        SCOPED_TRACE(server.what);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            auto [started, stopped] = back_to_back(server.start, server.start_args, server.stop, server.stop_args);
            EXPECT_TRUE(stopped.ok()) << stopped.error();
            EXPECT_EQ(started.ok() ? started.value() : started.error(),
                      started.ok() ? server.started : kStartStopped);
            ASSERT_FALSE(server.runs(*this));
        }
    }
}

// A start waiting for a stop asked before it holds no thread and is still
// reached: a later stop or the window's close answers it at once, and it
// never starts a server once the stop it waited for is over.
TEST_F(StopStartOrderTest, AStartWaitingForAnEarlierStopIsCalledOffByALaterStopOrTheClose) {
    struct Case {
        const char* what;
        const Server& server;
        // Holds the earlier stop up, after it called off what was asked before it.
        std::function<std::shared_ptr<void>(StopStartOrderTest&)> hold_stop;
        bool by_close;
    };
    auto hold_slot = [](StopStartOrderTest& t) {
        return std::make_shared<decltype(t.state.mcp_server.lock_anyway())>(t.state.mcp_server.lock_anyway());
    };
    auto hold_tasks = [](StopStartOrderTest& t) {
        return std::make_shared<decltype(t.state.task_infos.lock_anyway())>(t.state.task_infos.lock_anyway());
    };
    const Case cases[] = {
        {"the main server, a later stop", kServers[0], hold_slot, false},
        {"the main server, the close", kServers[0], hold_slot, true},
        {"a task, a later stop", kServers[2], hold_tasks, false},
        {"a task, the close", kServers[2], hold_tasks, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ok_text(c.server.start, c.server.start_args), c.server.started);
        auto starts = fake.events("start").size();
        auto held = c.hold_stop(*this);
        auto first_stop = ask(c.server.stop, c.server.stop_args);
        auto start = ask(c.server.start, c.server.start_args);
        std::shared_future<CommandResult> later_stop;
        std::future<void> close;
        if (c.by_close) close = std::async(std::launch::async, [this] { close_request_cleanup(state); });
        else later_stop = ask(c.server.stop, c.server.stop_args);

        auto called_off = answer(start, 1000ms);  // while the earlier stop is still held up
        ASSERT_FALSE(called_off.ok()) << called_off.value();
        EXPECT_EQ(called_off.error(), kStartStopped);
        held.reset();
        // (Beside the close, the stop may find the server ended by the close already.)
        auto first_stopped = answer(first_stop, 30s);
        if (later_stop.valid()) {
            EXPECT_TRUE(first_stopped.ok()) << first_stopped.error();
            EXPECT_TRUE(answer(later_stop, 30s).ok());
        } else {
            close.get();
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(fake.events("start").size(), starts) << "the start called off never began";
        EXPECT_FALSE(c.server.runs(*this));
    }
}

}  // namespace
}  // namespace qv
