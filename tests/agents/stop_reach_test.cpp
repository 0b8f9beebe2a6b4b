// A stop reaches a start at every stage it can be at (queued for a worker,
// in a restart's pause, starting the shared server, waiting for the shared
// turn, in its handshake) and never waits behind the work it stops: it is
// answered within a second, and nothing of what it stopped comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mcp/request.h"
#include "platform/process.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::eventually;
using test::execute_args;
using test::kStartStopped;
using test::restart_args;
using test::start_args;

constexpr auto kBound = 1s;

json own_start(const std::string& id) { return start_args(id, "new-browser"); }
json tab_start(const std::string& id) { return start_args(id, "new-tab"); }
json stop_args(const std::string& id) { return {{"instanceId", id}}; }

struct StopReachTest : test::AgentTasksTest {
    // Asks a command the way a page does: the answer comes later, whatever holds it up.
    std::shared_future<CommandResult> ask(const std::string& name, const json& args = json::object()) {
        auto answer = std::make_shared<std::promise<CommandResult>>();
        auto future = answer->get_future().share();
        dispatcher.call(name, args, [answer](CommandResult result) { answer->set_value(std::move(result)); });
        return future;
    }

    // The answer, or a failure of the test when it takes longer than the bound.
    static CommandResult within(const std::shared_future<CommandResult>& answer, std::chrono::milliseconds bound) {
        return test::answer_within(answer, bound);
    }

    CommandResult answered_within_bound(const std::string& name, const json& args = json::object()) {
        return within(ask(name, args), kBound);
    }

    // Tabs asked of any server so far.
    std::size_t tabs_opened() const {
        std::size_t seen = 0;
        for (const auto& line : fake.received()) {
            auto request = json::parse(line);
            seen += request["method"] == "tools/call" && request["params"]["name"] == "browser_tabs" &&
                    request["params"]["arguments"]["action"] == "new";
        }
        return seen;
    }

    // Servers started whose profile folder ends with `profile`.
    std::size_t starts_of(const std::string& profile) const {
        std::size_t seen = 0;
        for (const auto& start : fake.events("start")) seen += start["argv"][4].get<std::string>().ends_with(profile);
        return seen;
    }

    // Answers every held request of the shared server, from outside its turn.
    void release_shared() {
        auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
        ASSERT_TRUE(send_request(sender, "tools/call", tool_call_params("go", json::object())).ok());
    }

    bool all_gone(const std::vector<pid_t>& pids) const {
        return std::none_of(pids.begin(), pids.end(), process_running);
    }
};

// A stop during a restart's pause calls the restart off: the stop says it
// stopped, the restart fails, and no server or task comes back.
TEST_F(StopReachTest, AStopDuringARestartsPauseCallsTheRestartOff) {
    struct Case {
        const char* what;
        const char* start;
        json start_args;
        const char* restart;
        json restart_args;
        const char* stop;
        json stop_args;
        std::function<bool(StopReachTest&)> registered;
    };
    const Case cases[] = {
        {"the main server", "start_mcp_server", browser_settings_args(), "restart_mcp_server", browser_settings_args(),
         "stop_mcp_server", json::object(),
         [](StopReachTest& t) { return t.ok_text("mcp_server_status") == "running"; }},
        {"a task with its own server", "mcp_instance_start", own_start("r"), "mcp_instance_restart", restart_args("r"),
         "mcp_instance_stop", stop_args("r"), [](StopReachTest& t) { return t.task("r").has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ok_text(c.start, c.start_args);
        auto first = fake.process_ids();
        auto started = fake.events("start").size();
        auto restart = ask(c.restart, c.restart_args);
        ASSERT_TRUE(eventually([&] { return all_gone(first); }));  // the restart's own stop is done
        std::this_thread::sleep_for(300ms);                          // into the pause

        auto stopped = answered_within_bound(c.stop, c.stop_args);
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(stopped.value(), "MCP服务器已停止");
        auto restarted = within(restart, kBound);
        ASSERT_FALSE(restarted.ok()) << restarted.value();
        EXPECT_EQ(restarted.error(), std::string("重启失败: ") + kStartStopped);
        std::this_thread::sleep_for(3500ms);  // past the longest pause
        EXPECT_FALSE(c.registered(*this));
        EXPECT_EQ(fake.events("start").size(), started) << "no server was started again";
    }
}

// Deleting a tab task while its start makes the shared server, or waits for
// the shared server's turn: the task is never registered and gets no tab.
TEST_F(StopReachTest, DeletingATabTaskCallsOffItsStartAtEveryStage) {
    // Another tab task's call holds the shared server's turn this long.
    const json busy = {{"slow", {{{"sleep_ms", 1500}}, {{"default", true}}}}};
    struct Case {
        const char* what;
        std::function<void(StopReachTest&)> before;  // brings the start to its stage, from which it waits
    };
    const Case cases[] = {
        {"the shared server's handshake",
         [](StopReachTest& t) {
             t.fake.set_rules({{"initialize", {{{"hold", true}}}}});
             auto asked = t.requests("initialize");
             t.ask("mcp_instance_start", tab_start("x"));
             ASSERT_TRUE(eventually([&] { return t.requests("initialize") == asked + 1; }));
         }},
        {"the shared server's turn",
         [&busy](StopReachTest& t) {
             t.fake.set_rules(busy);
             t.ok_text("mcp_instance_start", tab_start("other"));
             t.ask("mcp_instance_execute", execute_args("other", {{"name", "slow"}}));
             ASSERT_TRUE(eventually([&] {
                 auto calls = t.tool_calls(t.server_pid("User_Data___shared__"));
                 return !calls.empty() && calls.back().first == "slow";
             }));
             t.ask("mcp_instance_start", tab_start("x"));
             std::this_thread::sleep_for(200ms);  // the start waits for the turn
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_request_cleanup(state);
        state.instances.lock_anyway()->clear();
        state.instance_locks.lock_anyway()->clear();
        state.task_infos.lock_anyway()->clear();
        c.before(*this);
        auto tabs_made = tabs_opened();

        auto stopped = answered_within_bound("mcp_instance_stop", stop_args("x"));
        EXPECT_TRUE(stopped.ok()) << stopped.error();
        std::this_thread::sleep_for(2s);  // the turn is free again
        EXPECT_FALSE(task("x"));
        EXPECT_EQ(tabs_opened(), tabs_made) << "a tab was made for the stopped task";
    }
}

// Sixty starts whose servers never answer initialize: forty-eight hold
// workers, twelve wait for one. Stops and the status answer at once, and a
// start still queued when its stop comes never begins.
TEST_F(StopReachTest, StopsAndStatusAnswerWhileStartsFillEveryWorker) {
    fake.set_rules({{"initialize", {{{"hold", true}}}}});
    std::vector<std::shared_future<CommandResult>> starts;
    for (int i = 0; i < 60; ++i) starts.push_back(ask("mcp_instance_start", own_start("t" + std::to_string(i))));
    ASSERT_TRUE(eventually([&] { return requests("initialize") == Runtime::kStartWorkers; }));
    pid_t first = server_pid("User_Data_t0");

    for (const char* id : {"t0", "t59"}) {
        SCOPED_TRACE(id);
        auto stopped = answered_within_bound("mcp_instance_stop", stop_args(id));
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(stopped.value(), "MCP服务器已停止");
    }
    EXPECT_EQ(answered_within_bound("stop_mcp_server").value(), "MCP服务器未运行");
    EXPECT_EQ(answered_within_bound("mcp_server_status").value(), "stopped");
    for (int i : {0, 59}) {
        auto start = within(starts[static_cast<std::size_t>(i)], kBound);
        ASSERT_FALSE(start.ok()) << start.value();
        EXPECT_EQ(start.error(), kStartStopped);
    }
    EXPECT_TRUE(eventually([&] { return !process_running(first); }, kBound));
    close_request_cleanup(state);
    EXPECT_EQ(starts_of("User_Data_t59"), 0u) << "the queued start never began";
}

// A console call that waits for a main start holds no worker: other tasks'
// calls go on meanwhile, and a stop answers every waiting call.
TEST_F(StopReachTest, ConsoleCallsWaitingForAMainStartHoldNoWorker) {
    ok_text("mcp_instance_start", own_start("other"));
    fake.set_rules({{"initialize", {{{"hold", true}}}}});
    auto main_start = ask("start_mcp_server", browser_settings_args());
    ASSERT_TRUE(eventually([&] { return requests("initialize") == 2; }));
    std::vector<std::shared_future<CommandResult>> console_calls;
    for (int i = 0; i < 50; ++i)
        console_calls.push_back(ask("execute_mcp_command", {{"command", R"({"name":"echo"})"}}));
    std::this_thread::sleep_for(100ms);

    auto other = answered_within_bound("mcp_instance_execute", execute_args("other", {{"name", "echo"}}));
    EXPECT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(answered_within_bound("stop_mcp_server").value(), "MCP服务器已停止");
    EXPECT_EQ(within(main_start, kBound).error(), kStartStopped);
    for (const auto& waiting : console_calls) EXPECT_FALSE(within(waiting, kBound).ok());
}

// The window closes while more starts are pending than there are workers,
// on servers that outlive their input: no server is spawned after the close
// began, and none is left within a second.
TEST_F(StopReachTest, ACloseWithMoreStartsThanWorkersLeavesNoServer) {
    fake.set_rules({{"@start", {{{"stubborn", true}}}}, {"initialize", {{{"hold", true}}}}});
    std::vector<std::shared_future<CommandResult>> starts;
    for (int i = 0; i < 60; ++i) starts.push_back(ask("mcp_instance_start", own_start("t" + std::to_string(i))));
    ASSERT_TRUE(eventually([&] { return requests("initialize") == Runtime::kStartWorkers; }));

    const auto begun = std::chrono::steady_clock::now();
    close_request_cleanup(state);
    EXPECT_TRUE(eventually([&] { return all_gone(fake.process_ids()); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(begun + kBound -
                                                                                 std::chrono::steady_clock::now())));
    for (const auto& start : starts) EXPECT_EQ(within(start, kBound).error(), kStartStopped);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(fake.events("start").size(), Runtime::kStartWorkers) << "no server was spawned after the close";
    EXPECT_TRUE(all_gone(fake.process_ids()));
}

// Deleting a tab task whose calls wait for the shared turn behind another
// task's call: the delete answers at once, and so does every waiting call,
// which never reaches the server.
TEST_F(StopReachTest, DeletingATabTaskAnswersItsQueuedCallsAndNeverSendsThem) {
    fake.set_rules({{"slow", {{{"sleep_ms", 300}}, {{"default", true}}}}});
    ok_text("mcp_instance_start", tab_start("other"));
    ok_text("mcp_instance_start", tab_start("x"));
    pid_t shared = server_pid("User_Data___shared__");
    auto running = ask("mcp_instance_execute", execute_args("other", {{"name", "slow"}}));
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "slow"; }));
    std::vector<std::shared_future<CommandResult>> queued;
    for (int i = 0; i < 20; ++i)
        queued.push_back(ask("mcp_instance_execute", execute_args("x", {{"name", "slow"}, {"arguments", {{"from", "x"}}}})));
    std::this_thread::sleep_for(50ms);

    auto stopped = answered_within_bound("mcp_instance_stop", stop_args("x"));
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value(), "标签页任务 x 已停止");
    for (const auto& call : queued) EXPECT_EQ(within(call, kBound).error(), "实例 x 未注册");
    EXPECT_TRUE(within(running, kBound).ok());
    ok_text("mcp_instance_execute", execute_args("other", {{"name", "echo"}}));  // after every queued call
    for (const auto& [tool, arguments] : tool_calls(shared)) EXPECT_FALSE(arguments.contains("from")) << tool;
}

// Holds requests until a "go" call releases them.
json holding(const char* what) { return {{what, {{{"hold", true}}}}, {"go", {{{"release", true}}, {{"default", true}}}}}; }

// Deleting tab tasks while another task's call holds the shared turn: each
// delete answers at once; their tabs close before any later call, and every
// other task keeps acting on its own tab, however the closes moved it.
TEST_F(StopReachTest, DeletingTabTasksAnswersAtOnceWhileAnotherTasksCallHoldsTheTurn) {
    fake.set_rules(holding("wait"));
    for (const char* id : {"other", "x", "y", "z"}) ok_text("mcp_instance_start", tab_start(id));
    ok_text("mcp_instance_execute", execute_args("z", {{"name", "browser_navigate"}, {"arguments", {{"url", "http://127.0.0.1/z"}}}}));
    pid_t shared = server_pid("User_Data___shared__");
    auto running = ask("mcp_instance_execute", execute_args("other", {{"name", "wait"}}));
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "wait"; }));

    for (const char* id : {"y", "x"}) {  // y's tab (3) waits to close while x's (2) closes
        auto stopped = answered_within_bound("mcp_instance_stop", stop_args(id));
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(stopped.value(), std::string("标签页任务 ") + id + " 已停止");
    }
    EXPECT_EQ(tool_calls(shared).back().first, "wait") << "no tab closed while the call holds the turn";
    release_shared();
    EXPECT_TRUE(within(running, kBound).ok());

    EXPECT_EQ(current_page("z"), "http://127.0.0.1/z");
    EXPECT_EQ(task("z")->tab_index, 2);
    auto calls = tool_calls(shared);
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         std::pair<std::string, json>{"browser_tabs", {{"action", "close"}, {"index", 2}}}),
              2);
}

// The window closes while a deleted task's tab waits for the shared turn:
// the close job ends with the server, and nothing of it is left.
TEST_F(StopReachTest, AWindowCloseEndsATabCloseStillWaitingForTheTurn) {
    fake.set_rules(holding("wait"));
    for (const char* id : {"other", "x"}) ok_text("mcp_instance_start", tab_start(id));
    pid_t shared = server_pid("User_Data___shared__");
    auto running = ask("mcp_instance_execute", execute_args("other", {{"name", "wait"}}));
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "wait"; }));
    EXPECT_TRUE(answered_within_bound("mcp_instance_stop", stop_args("x")).ok());

    close_request_cleanup(state);
    EXPECT_FALSE(within(running, kBound).ok());
    EXPECT_TRUE(eventually([&] { return state.closing_tabs.lock_anyway()->empty(); }, kBound));
    EXPECT_FALSE(process_running(shared));
}

// A tab task's start called off while its tab is made or listed: the stop and
// the start answer at once, and the tab, once the server makes it, is closed.
TEST_F(StopReachTest, DeletingATabTaskWhileItsTabIsMadeLeavesNoTab) {
    const std::pair<const char*, std::size_t> stages[] = {{"browser_tabs:new", 1}, {"browser_tabs:list", 2}};
    for (const auto& [stage, calls_when_held] : stages) {
        SCOPED_TRACE(stage);
        close_request_cleanup(state);
        state.instances.lock_anyway()->clear();
        state.instance_locks.lock_anyway()->clear();
        state.task_infos.lock_anyway()->clear();
        fake.set_rules(holding(stage));
        auto start = ask("mcp_instance_start", tab_start("x"));
        pid_t shared = 0;
        ASSERT_TRUE(eventually([&] {
            shared = server_pid("User_Data___shared__");
            return shared && tool_calls(shared).size() == calls_when_held;
        }));
        std::this_thread::sleep_for(100ms);  // the start waits for the held reply

        auto stopped = answered_within_bound("mcp_instance_stop", stop_args("x"));
        EXPECT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(within(start, kBound).error(), kStartStopped);
        release_shared();
        // The server has tab 0 and the new tab 1.
        const std::pair<std::string, json> close_new_tab{"browser_tabs", {{"action", "close"}, {"index", 1}}};
        EXPECT_TRUE(eventually([&] {
            auto calls = tool_calls(shared);
            return std::find(calls.begin(), calls.end(), close_new_tab) != calls.end();
        }));
        EXPECT_FALSE(task("x"));
    }
}

}  // namespace
}  // namespace qv
