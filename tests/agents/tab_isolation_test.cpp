// Tab tasks share one browser: each call acts on the task's own tab or fails,
// whatever other tasks start, stop or call meanwhile.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "mcp/request.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::eventually;
using test::execute_args;
using test::restart_args;
using test::start_args;

using ToolCalls = std::vector<std::pair<std::string, json>>;

// nlohmann reads a braced list of two-element lists that start with strings as an object, hence
// the double braces around url; with single braces the arguments would become an array.
json navigate(const std::string& url) { return {{"name", "browser_navigate"}, {"arguments", {{"url", url}}}}; }

// Has the same shape as an entry of tool_calls, so tests can compare the two directly; the match
// covers the arguments as well as the tool name.
std::pair<std::string, json> select_call(std::int64_t index) {
    return {"browser_tabs", {{"action", "select"}, {"index", index}}};
}

// Fixture for tasks that share one server. Tabs are numbered in the order the tasks start, after
// the browser's first tab 0: starting "other" then "t" gives them tabs 1 and 2, which several
// tests rely on.
struct TabIsolationTest : test::AgentTasksTest {
    // Tab tasks, each on a page named after it.
    void start_tab_tasks(const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_EQ(ok_text("mcp_instance_start", start_args(id, "new-tab")), "标签页任务 " + id + " 已创建 (共享MCP实例)");
            ok_text("mcp_instance_execute", execute_args(id, navigate("http://127.0.0.1/" + id)));
        }
    }

    // Looked up on each use, because start_over ends the server and a stored pid would go stale.
    pid_t shared_pid() { return server_pid("User_Data___shared__"); }
    ToolCalls shared_calls() { return tool_calls(shared_pid()); }

    // Ends the shared server and forgets every task, so that the next tab task starts one with new rules.
    void start_over(const json& rules) {
        close_request_cleanup(state);
        state.task_infos.lock_anyway()->clear();
        state.instances.lock_anyway()->clear();
        state.instance_locks.lock_anyway()->clear();
        fake.set_rules(rules);
    }

    // The lambda copies id and command, since the caller's temporaries may be gone before the
    // thread reads them. It keeps a bare this, so the future must finish before the fixture is
    // destroyed; a future from std::async waits for that in its destructor.
    std::future<CommandResult> call_async(const std::string& id, const json& command) {
        return std::async(std::launch::async, [this, id, command] { return call("mcp_instance_execute", execute_args(id, command)); });
    }

    // Answers every held request, from outside the shared server's turn.
    void release_held() {
        // The held call still owns the turn, so a "go" sent through mcp_instance_execute would
        // queue behind the very call it has to free. The sender is copied out first, so the
        // instances lock is not kept during the request. at() throws if no shared server is
        // registered.
        auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
        ASSERT_TRUE(send_request(sender, "tools/call", tool_call_params("go", json::object())).ok());
    }
};

// A "wait" call stays unanswered until a "go" arrives, which lets a test keep the turn occupied
// for as long as it needs.
const json kHoldRules = {{"wait", {{{"hold", true}}}}, {"go", {{{"release", true}}, {{"default", true}}}}};

TEST_F(TabIsolationTest, AStopWhileAnotherTasksCallRunsNeverMovesACallOntoAnotherTab) {
    fake.set_rules(kHoldRules);
    start_tab_tasks({"t1", "t2", "t3"});
    // Read before the stop, which unregisters t3 and its tab index with it.
    const std::int64_t t3_tab = *task("t3")->tab_index;

    auto slow = call_async("t1", {{"name", "wait"}});
    // Waits until the server has seen "wait", so t1 surely owns the turn before t3's two calls
    // start. Otherwise either of them could get in first.
    ASSERT_TRUE(eventually([&] { return shared_calls().back().first == "wait"; }));
    auto queued = call_async("t3", navigate("http://127.0.0.1/t3-again"));
    auto stopping = std::async(std::launch::async, [&] { return call("mcp_instance_stop", {{"instanceId", "t3"}}); });
    // Nothing observable marks a call as waiting for its turn, so a pause gives both threads time
    // to get there.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shared_calls().back().first, "wait") << "the tab closes in the running call's turn only after it";

    release_held();
    ASSERT_TRUE(slow.get().ok());
    EXPECT_EQ(stopping.get().value(), "标签页任务 t3 已停止");
    auto navigated = queued.get();

    // Whichever came first, the navigate ran on t3's tab before it closed, or not at all.
    const std::pair<std::string, json> close_call{"browser_tabs", {{"action", "close"}, {"index", t3_tab}}};
    std::vector<std::pair<std::string, json>> calls;
    // The stop may answer before the close reaches the server, so the log is polled. The snapshot
    // that contained the close stays in calls, and the iterators below all point into it.
    ASSERT_TRUE(eventually([&] {  // the tab closes as the next holder of the turn
        calls = shared_calls();
        return std::find(calls.begin(), calls.end(), close_call) != calls.end();
    }));
    auto close_at = std::find(calls.begin(), calls.end(), close_call);
    auto navigate_at = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.first == "browser_navigate" && call.second["url"] == "http://127.0.0.1/t3-again";
    });
    if (navigated.ok()) {
        // A navigate that was never sent leaves navigate_at at end(), which is not before
        // close_at, so this also proves it was sent.
        ASSERT_LT(navigate_at, close_at);
        // The select must come directly before the navigate: any call between them could have made
        // another tab current.
        EXPECT_EQ(*(navigate_at - 1), select_call(t3_tab));
    } else {
        EXPECT_EQ(navigated.error(), "实例 t3 未注册");
        EXPECT_EQ(navigate_at, calls.end());
    }
    EXPECT_EQ(current_page("t1"), "http://127.0.0.1/t1");
    EXPECT_EQ(current_page("t2"), "http://127.0.0.1/t2");
}

TEST_F(TabIsolationTest, ACallWhoseTaskWentAwayWhileItWaitedForItsTurnFails) {
    // The second change keeps the id registered but points it at another server, so checking that
    // the id still exists is not enough; the task must still belong to the shared one.
    const std::pair<const char*, std::function<void(AppState&)>> changes[] = {
        {"stopped", [](AppState& s) { s.task_infos.lock_anyway()->erase("t"); }},
        {"started again with a server of its own",
         [](AppState& s) { s.task_infos.lock_anyway()->insert_or_assign("t", TaskInfo{std::nullopt, "t", "new-browser"}); }},
    };
    start_tab_tasks({"other", "t"});
    auto turn = state.instance_locks.lock_anyway()->at(kSharedServerKey);
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Puts back what the previous change removed or replaced; t was started second, so its tab
        // is 2.
        state.task_infos.lock_anyway()->insert_or_assign("t", TaskInfo{2, kSharedServerKey, "new-tab"});
        auto before = shared_calls().size();
        // Declared outside the block so that the result is collected after the turn is released.
        // Inside it, the future's destructor would wait for a call that itself waits for held.
        std::future<CommandResult> waiting;
        {
            auto held = turn->wait();
            waiting = call_async("t", navigate("http://127.0.0.1/elsewhere"));
            std::this_thread::sleep_for(300ms);  // the call has found its task and waits for the turn
            // Changed while the turn is still held, so the call can notice only by looking its
            // task up again once its turn comes.
            change(state);
        }
        EXPECT_EQ(waiting.get().error(), "实例 t 未注册");
        EXPECT_EQ(shared_calls().size(), before) << "neither a select nor the tool went out";
    }
    EXPECT_EQ(current_page("other"), "http://127.0.0.1/other");
}

TEST_F(TabIsolationTest, AFailedTabSelectFailsTheCallWithoutRunningIt) {
    struct Case {
        const char* what;
        json rules;
        std::int64_t tab;
        std::string error;
    };
    // The select can fail in three ways: a protocol error, a normal reply flagged isError, and
    // silence. The second needs no rule, because the fake has no tab 9 and says so itself. The
    // third really waits out the ten seconds.
    const Case cases[] = {
        {"an error reply", {{"browser_tabs:select", {{{"error", {{"code", -1}, {"message", "no"}}}}}}}, 1,
         R"(切换标签页失败: MCP错误: {"code":-1,"message":"no"})"},
        {"a result flagged isError", json::object(), 9, "切换标签页失败: ### Error\nError: Tab 9 not found"},
        {"no answer within 10 s", {{"browser_tabs:select", {{{"hold", true}}}}}, 1, "切换标签页超时(10秒)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_over(c.rules);
        ASSERT_TRUE(call("mcp_instance_start", start_args("t", "new-tab")).ok());
        // Overwrites the index recorded at start, so tab 9 can be asked for without ever having
        // existed.
        state.task_infos.lock_anyway()->at("t").tab_index = c.tab;
        EXPECT_EQ(error_text("mcp_instance_execute", execute_args("t", {{"name", "echo"}})), c.error);
        auto calls = shared_calls();
        EXPECT_EQ(calls.back(), select_call(c.tab)) << "the tool itself was not sent";
        if (c.tab == 9) {  // the restart's reload alike
            EXPECT_EQ(error_text("mcp_instance_restart", restart_args("t")), c.error);
            EXPECT_EQ(shared_calls().back(), select_call(c.tab));
        }
    }
}

TEST_F(TabIsolationTest, ATabTaskWhoseTabIsUnknownRunsNothing) {
    json refused = {{"content", {{{"type", "text"}, {"text", "### Error\nError: no tab"}}}}, {"isError", true}};
    // Opening the tab is refused, yet the start still succeeds and the task is left without a tab
    // index.
    fake.set_rules({{"browser_tabs:new", {{{"reply", refused}}}}});
    EXPECT_EQ(ok_text("mcp_instance_start", start_args("x", "new-tab")), "标签页任务 x 已创建 (共享MCP实例)");
    EXPECT_FALSE(task("x")->tab_index);
    auto sent = shared_calls().size();
    // Taking the current tab from a list would bind x to a tab it did not open, and its later
    // calls would run there.
    EXPECT_EQ(sent, 1u) << "no list: the current tab is not the new one";

    const std::string unknown = "标签页任务 x 的标签页位置未知，命令未执行";
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("x", {{"name", "echo"}})), unknown);
    EXPECT_EQ(error_text("mcp_instance_restart", restart_args("x")), unknown);
    // Stopping still works, but with no index there is no tab to close, so the count of sent calls
    // stays the same.
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "x"}}), "标签页任务 x 已停止");
    EXPECT_EQ(shared_calls().size(), sent);
}

TEST_F(TabIsolationTest, TabTasksMayListTabsButNotOpenCloseOrSwitchThem) {
    start_tab_tasks({"a", "b"});
    ASSERT_TRUE(call("mcp_instance_start", start_args("own", "new-browser")).ok());
    const std::string tabs_refused = "标签页任务只能列出标签页，不能新建、关闭或切换标签页(browser_tabs)";
    // Only an explicit "list" gets through: a missing arguments object and a null one are refused
    // like the actions that change tabs.
    const std::pair<json, std::string> refusals[] = {
        {{{"name", "browser_tabs"}, {"arguments", {{"action", "new"}}}}, tabs_refused},
        {{{"name", "browser_tabs"}, {"arguments", {{"action", "close"}}}}, tabs_refused},
        {{{"name", "browser_tabs"}, {"arguments", {{"action", "close"}, {"index", 1}}}}, tabs_refused},
        {{{"name", "browser_tabs"}, {"arguments", {{"action", "select"}, {"index", 1}}}}, tabs_refused},
        {{{"name", "browser_tabs"}}, tabs_refused},
        {{{"name", "browser_tabs"}, {"arguments", nullptr}}, tabs_refused},
        {{{"name", "browser_close"}}, "标签页任务不能关闭共享浏览器(browser_close)"},
    };
    // The count also covers selects, so an unchanged value shows that refusal comes before the
    // task's tab is selected.
    auto before = shared_calls().size();
    for (const auto& [command, text] : refusals) {
        SCOPED_TRACE(command.dump());
        EXPECT_EQ(error_text("mcp_instance_execute", execute_args("b", command)), text);
    }
    EXPECT_EQ(shared_calls().size(), before);

    // Tab 0 is the browser's first, a has 1 and b has 2; b's tab is current because it was
    // selected before the list ran.
    auto listed = ok_text("mcp_instance_execute", execute_args("b", {{"name", "browser_tabs"}, {"arguments", {{"action", "list"}}}}));
    EXPECT_NE(listed.find("- 2: (current)"), std::string::npos) << listed;
    // A task with a browser of its own manages its tabs freely.
    auto opened = ok_text("mcp_instance_execute", execute_args("own", {{"name", "browser_tabs"}, {"arguments", {{"action", "new"}}}}));
    EXPECT_NE(opened.find("- 1: (current)"), std::string::npos) << opened;
    EXPECT_EQ(current_page("a"), "http://127.0.0.1/a");
    EXPECT_EQ(current_page("b"), "http://127.0.0.1/b");
}

// A task with its own browser has its server registered under the task id, so this id would
// collide with the shared server's entry.
TEST_F(TabIsolationTest, TheSharedServersKeyIsNoTaskId) {
    for (const char* mode : {"new-tab", "new-browser"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(error_text("mcp_instance_start", start_args(kSharedServerKey, mode)),
                  "任务ID不能是__shared__: 它是共享MCP实例的保留名");
    }
    // The refusal comes before any process starts or any task is recorded, and an ordinary tab
    // task can still start afterwards.
    EXPECT_TRUE(fake.events("start").empty());
    EXPECT_FALSE(task(kSharedServerKey));
    start_tab_tasks({"a"});
    EXPECT_EQ(current_page("a"), "http://127.0.0.1/a");
}

}  // namespace
}  // namespace qv
