// A stop reaches a start at every stage it can be at (queued for a worker,
// in a restart's pause, starting the shared server, waiting for the shared
// turn, in its handshake), and a stop or cancel reaches a tab task's calls
// (waiting for the shared turn, or hanging on the server). Neither waits
// behind the work it stops: it is answered at once, and nothing of what it
// stopped comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp/request.h"
#include "platform/process.h"
#include "support/agent_tasks_fixture.h"
#include "support/answer_tally.h"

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
// For what must not wait behind work that blocks for many seconds.
constexpr auto kShortBound = 500ms;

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

    // Answers every held request of the shared server, from outside its turn;
    // their replies have come once it returns.
    void release_shared() {
        auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
        auto go = send_request(sender, "tools/call", tool_call_params("go", json::object()));
        ASSERT_TRUE(go.ok());
        EXPECT_TRUE(go.value().wait_for(10s));
    }

    // The params of the notifications of `method` a server received, in order.
    std::vector<json> notifications(pid_t pid, const std::string& method) const {
        std::vector<json> seen;
        for (const auto& line : fake.received(pid)) {
            auto message = json::parse(line);
            if (message["method"] == method && !message.contains("id")) seen.push_back(message["params"]);
        }
        return seen;
    }

    // The id of the latest call of `tool` a server received.
    json last_request_id(pid_t pid, const std::string& tool) const {
        json id;
        for (const auto& line : fake.received(pid)) {
            auto message = json::parse(line);
            if (message["method"] == "tools/call" && message["params"]["name"] == tool) id = message["id"];
        }
        return id;
    }

    // Calls and starts that wait for the shared server's turn.
    std::size_t waiting_for_shared_turn() {
        return state.instance_locks.lock_anyway()->at(kSharedServerKey)->waiting();
    }

    // No server, task or turn left from the case before.
    void start_afresh() {
        close_request_cleanup(state);
        state.instances.lock_anyway()->clear();
        state.instance_locks.lock_anyway()->clear();
        state.task_infos.lock_anyway()->clear();
    }

    bool all_gone(const std::vector<pid_t>& pids) const {
        return std::none_of(pids.begin(), pids.end(), process_running);
    }
};

// A stop during a restart's pause calls the restart off: the stop says it
// stopped, the restart fails, at once rather than once the pause is over
// (1 s or 3 s), and no server or task comes back.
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
        ASSERT_TRUE(eventually([&] { return all_gone(first); }));  // the restart's own stop is done: its pause begins

        auto stopped = within(ask(c.stop, c.stop_args), kShortBound);
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(stopped.value(), "MCP服务器已停止");
        auto restarted = within(restart, kShortBound);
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
             ASSERT_TRUE(eventually([&] { return t.waiting_for_shared_turn() == 1; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_afresh();
        c.before(*this);
        auto tabs_made = tabs_opened();

        auto stopped = answered_within_bound("mcp_instance_stop", stop_args("x"));
        EXPECT_TRUE(stopped.ok()) << stopped.error();
        // A tab task's start after the one stopped takes the turn after it, had it still waited.
        fake.set_rules(json::object());
        ok_text("mcp_instance_start", tab_start("later"));
        EXPECT_FALSE(task("x"));
        EXPECT_EQ(tabs_opened(), tabs_made + 1) << "a tab was made for the stopped task";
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
    ASSERT_TRUE(eventually([&] { return state.main_server_turn->waiting() == 50; }));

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

// Holds requests until a "go" call releases them.
json holding(const char* what) { return {{what, {{{"hold", true}}}}, {"go", {{{"release", true}}, {{"default", true}}}}}; }

// Deleting a tab task whose calls wait for the shared turn behind another
// task's call, which holds it until released: the delete answers at once,
// and so does every waiting call, which never reaches the server.
TEST_F(StopReachTest, DeletingATabTaskAnswersItsQueuedCallsAndNeverSendsThem) {
    fake.set_rules(holding("wait"));
    ok_text("mcp_instance_start", tab_start("other"));
    ok_text("mcp_instance_start", tab_start("x"));
    pid_t shared = server_pid("User_Data___shared__");
    auto running = ask("mcp_instance_execute", execute_args("other", {{"name", "wait"}}));
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "wait"; }));
    std::vector<std::shared_future<CommandResult>> queued;
    for (int i = 0; i < 20; ++i)
        queued.push_back(ask("mcp_instance_execute", execute_args("x", {{"name", "echo"}, {"arguments", {{"from", "x"}}}})));
    ASSERT_TRUE(eventually([&] { return waiting_for_shared_turn() == 20; }));

    auto stopped = within(ask("mcp_instance_stop", stop_args("x")), kShortBound);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value(), "标签页任务 x 已停止");
    for (const auto& call : queued) EXPECT_EQ(within(call, kShortBound).error(), "实例 x 未注册");
    release_shared();
    EXPECT_TRUE(within(running, kBound).ok());
    ok_text("mcp_instance_execute", execute_args("other", {{"name", "echo"}}));  // after every queued call
    for (const auto& [tool, arguments] : tool_calls(shared)) EXPECT_FALSE(arguments.contains("from")) << tool;
}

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

// A tab task's start called off while its tab is made or listed, or once it
// has the list but has not yet recorded the task: the stop and the start
// answer at once, and the tab, once the server makes it, is closed.
TEST_F(StopReachTest, DeletingATabTaskWhileItsTabIsMadeLeavesNoTab) {
    struct Stage {
        const char* held;
        std::size_t calls_when_held;
        bool listed;  // the reply comes before the stop, while the task table is held
    };
    const Stage stages[] = {{"browser_tabs:new", 1, false}, {"browser_tabs:list", 2, false}, {"browser_tabs:list", 2, true}};
    for (const auto& stage : stages) {
        SCOPED_TRACE(std::string(stage.held) + (stage.listed ? ", listed" : ""));
        start_afresh();
        fake.set_rules(holding(stage.held));
        auto start = ask("mcp_instance_start", tab_start("x"));
        pid_t shared = 0;
        ASSERT_TRUE(eventually([&] {
            shared = server_pid("User_Data___shared__");
            return shared && tool_calls(shared).size() == stage.calls_when_held;
        }));

        std::shared_future<CommandResult> stopped;
        {
            // The start cannot record the task while the table is held here.
            std::optional<decltype(state.task_infos.lock_anyway())> infos;
            if (stage.listed) {
                infos.emplace(state.task_infos.lock_anyway());
                release_shared();  // the list has come: the start has the tab's place
            }
            stopped = ask("mcp_instance_stop", stop_args("x"));
            EXPECT_EQ(within(start, kBound).error(), kStartStopped);
        }
        auto answered = within(stopped, kBound);
        EXPECT_TRUE(answered.ok()) << answered.error();
        if (!stage.listed) release_shared();
        // The server has tab 0 and the new tab 1.
        const std::pair<std::string, json> close_new_tab{"browser_tabs", {{"action", "close"}, {"index", 1}}};
        EXPECT_TRUE(eventually([&] {
            auto calls = tool_calls(shared);
            return std::find(calls.begin(), calls.end(), close_new_tab) != calls.end();
        }));
        EXPECT_FALSE(task("x"));
    }
}

// A tab task's call hangs on the server (an evaluate whose promise never
// settles; the server reads on meanwhile, as the real one does). Its stop,
// or a cancel of its calls, answers that call and those it queued at once,
// and the shared turn passes on: another task's call and a new task's start
// are answered, where they would otherwise wait for the call's 120 s.
TEST_F(StopReachTest, AStopOrCancelAnswersATabTasksCallOnTheServerAndPassesTheTurnOn) {
    struct Case {
        const char* command;
        std::string answer;         // of the command, and of the call on the server
        std::string queued_answer;  // of the task's call waiting for the turn
        // What the server was told of the hanging call, of request `id`.
        std::function<void(StopReachTest&, pid_t shared, const json& id)> told;
    };
    const Case cases[] = {
        {"mcp_instance_stop", "标签页任务 b 已停止", "实例 b 未注册",
         [](StopReachTest& t, pid_t shared, const json&) {
             EXPECT_FALSE(t.task("b"));
             auto calls = t.tool_calls(shared);
             EXPECT_NE(std::find(calls.begin(), calls.end(),
                                 std::pair<std::string, json>{"browser_tabs", {{"action", "close"}, {"index", 2}}}),
                       calls.end())
                 << "its tab was closed, which ends the call there";
         }},
        {"mcp_instance_cancel", "实例 b 的命令已取消", "实例 b 的命令已取消",
         [](StopReachTest& t, pid_t shared, const json& id) {
             EXPECT_TRUE(t.task("b"));
             EXPECT_EQ(t.notifications(shared, "notifications/cancelled"),
                       std::vector<json>{json({{"requestId", id}, {"reason", "实例 b 的命令已取消"}})});
             EXPECT_TRUE(t.within(t.ask("mcp_instance_execute", execute_args("b", {{"name", "echo"}})), kBound).ok())
                 << "the task goes on";
         }},
    };
    const json hanging = {{"name", "browser_evaluate"}, {"arguments", {{"function", "() => new Promise(() => {})"}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        start_afresh();
        fake.set_rules({{"browser_evaluate", {{{"hold", true}}}}});
        for (const char* id : {"a", "b"}) ok_text("mcp_instance_start", tab_start(id));
        pid_t shared = server_pid("User_Data___shared__");
        auto on_server = ask("mcp_instance_execute", execute_args("b", hanging));
        ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "browser_evaluate"; }));
        auto queued = ask("mcp_instance_execute", execute_args("b", {{"name", "echo"}}));
        auto others = ask("mcp_instance_execute", execute_args("a", {{"name", "echo"}}));
        ASSERT_TRUE(eventually([&] { return waiting_for_shared_turn() == 2; }));

        auto answered = within(ask(c.command, stop_args("b")), kShortBound);
        ASSERT_TRUE(answered.ok()) << answered.error();
        EXPECT_EQ(answered.value(), c.answer);
        EXPECT_EQ(within(on_server, kShortBound).error(), c.answer);
        EXPECT_EQ(within(queued, kShortBound).error(), c.queued_answer);
        auto other = within(others, kShortBound);
        EXPECT_TRUE(other.ok()) << other.error();
        auto started = within(ask("mcp_instance_start", tab_start("c")), kShortBound);
        EXPECT_TRUE(started.ok()) << started.error();
        c.told(*this, shared, last_request_id(shared, "browser_evaluate"));
    }
}

// Deleting a tab task while its many queued calls take the shared turn one
// after another: every call is answered with what happened to it, never
// with the text of an answer that got lost.
TEST_F(StopReachTest, DeletingATabTaskWhileItsCallsTakeTheTurnAnswersEachOfThem) {
    constexpr int kCalls = 3000;
    ok_text("mcp_instance_start", tab_start("x"));
    test::AnswerTally tally;
    for (int i = 0; i < kCalls; ++i)
        dispatcher.call("mcp_instance_execute", execute_args("x", {{"name", "echo"}}), tally.record());
    ASSERT_TRUE(eventually([&] { return tally.total() >= 100; }));  // they take their turns

    EXPECT_EQ(ok_text("mcp_instance_stop", stop_args("x")), "标签页任务 x 已停止");
    ASSERT_TRUE(tally.wait_for(kCalls, 60s));
    auto failures = tally.failures();
    EXPECT_GT(failures["实例 x 未注册"], 0);
    failures.erase("实例 x 未注册");
    failures.erase("标签页任务 x 已停止");  // the one on the server
    EXPECT_EQ(failures, (std::map<std::string, int>{}));
}

}  // namespace
}  // namespace qv
