/*
 * Runs the agent task commands against a fake MCP server and compares the answers with the task
 * table, the server map and the requests the fake received. A task either owns a server, stored
 * under the task's id, or owns a tab on one shared server stored under kSharedServerKey. Answer
 * texts are mostly compared whole, so rewording a message in the program means changing it here
 * too. Where two commands must overlap, one runs on std::async and eventually() waits for a
 * visible sign of its progress, such as a logged call or an ended process, before the test goes
 * on.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <future>
#include <set>

#include <thread>

#include "mcp/request.h"
#include "platform/process.h"
#include "shell/close_cleanup.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::eventually;
using test::execute_args;
using test::restart_args;
using test::start_args;
using AgentTasksTest = test::AgentTasksTest;

TEST_F(AgentTasksTest, OwnServerTasksStartOncePerIdWhateverTheMode) {
    // Only the exact text "new-tab" asks for a tab. Other case, a trailing space, an empty string
    // or an unknown word all give the task its own server.
    const char* modes[] = {"new-browser", "NEW-TAB", "new-tab ", "", "tab"};
    int n = 0;
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        // The ids run from task_0 to task_4, since a repeated id would be answered as already
        // existing instead of starting.
        std::string id = "task_" + std::to_string(n++);
        EXPECT_EQ(ok_text("mcp_instance_start", start_args(id, mode)),
                  "MCP实例 " + id + " 已启动 (独立浏览器, 项目ID: )");
        auto info = task(id);
        ASSERT_TRUE(info);
        // The table holds the mode that was applied, not the text passed in, so "NEW-TAB" is
        // recorded as "new-browser".
        EXPECT_EQ(info->browser_mode, "new-browser");
        EXPECT_EQ(info->mcp_key, id);
        EXPECT_FALSE(info->tab_index);
        EXPECT_NE(server_pid("User_Data_" + id), 0);
    }
    auto starts = fake.events("start").size();
    // The id alone decides: task_0 runs with its own browser, and asking for it as a tab neither
    // changes it nor spawns a server. The answer is still a success, not an error.
    EXPECT_EQ(ok_text("mcp_instance_start", start_args("task_0", "new-tab")), "实例 task_0 已存在");
    EXPECT_EQ(fake.events("start").size(), starts);
    // With a project id the profile folder is named after the project, User_Data_proj, while the
    // task keeps its own id p.
    EXPECT_EQ(ok_text("mcp_instance_start", start_args("p", "new-browser", "proj")),
              "MCP实例 p 已启动 (独立浏览器, 项目ID: proj)");
    EXPECT_NE(server_pid("User_Data_proj"), 0);
}

TEST_F(AgentTasksTest, TabTasksShareOneServerStartedWithTheFirstTasksSettings) {
    // Only the first tab start is captured, because it is the one that also brings up the shared
    // server and logs that.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ok_text("mcp_instance_start", start_args("a", "new-tab")), "标签页任务 a 已创建 (共享MCP实例)");
    auto log = testing::internal::GetCapturedStdout();
    for (const char* line : {"MCP实例 __shared__ 项目ID __shared__ 用户数据目录: ", "共享MCP实例已启动",
                             "新标签页创建结果: ", "标签页列表原始文本: ", "解析标签页索引: current=Some(1), max=1",
                             "标签页任务 a 已创建 (共享实例, tab_index: Some(1))"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // The project id "other" has no effect here: the shared server already runs on the folder it
    // got when task a started it.
    EXPECT_EQ(ok_text("mcp_instance_start", start_args("b", "new-tab", "other")), "标签页任务 b 已创建 (共享MCP实例)");
    EXPECT_EQ(fake.events("start").size(), 1u);
    EXPECT_NE(server_pid("User_Data___shared__"), 0);
    // The server begins with a tab 0 of its own, so the first task's tab is 1 and the second's is
    // 2.
    EXPECT_EQ(task("a")->tab_index, 1);
    EXPECT_EQ(task("b")->tab_index, 2);
    EXPECT_EQ(task("b")->mcp_key, kSharedServerKey);
    {
        // The block drops the guard at its end, so the lock table is not held during the rest of
        // the test.
        auto locks = state.instance_locks.lock_anyway();
        EXPECT_TRUE(locks->contains(kSharedServerKey));
    }
    pid_t shared = server_pid("User_Data___shared__");
    auto calls = tool_calls(shared);
    // Two calls for each of the two starts: "new" opens the tab, then "list" tells which index it
    // got.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].second, json({{"action", "new"}, {"url", "about:blank"}}));
    EXPECT_EQ(calls[1].second, json({{"action", "list"}}));
}

TEST_F(AgentTasksTest, EachTabTaskActsOnItsOwnTabAlsoAfterAnotherIsStopped) {
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_TRUE(call("mcp_instance_start", start_args(id, "new-tab")).ok());
        // Each tab gets a URL ending in its task's id, so the page a task sees later shows which
        // tab its call really reached.
        ok_text("mcp_instance_execute",
                execute_args(id, {{"name", "browser_navigate"}, {"arguments", {{"url", std::string("http://127.0.0.1/") + id}}}}));
    }
    EXPECT_EQ(current_page("a"), "http://127.0.0.1/a");
    EXPECT_EQ(current_page("c"), "http://127.0.0.1/c");

    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "b"}}), "标签页任务 b 已停止");
    EXPECT_FALSE(task("b"));
    EXPECT_EQ(task("c")->tab_index, 2);  // tab 2 closed: c moved down from 3
    EXPECT_EQ(task("a")->tab_index, 1);
    EXPECT_EQ(current_page("c"), "http://127.0.0.1/c");
    EXPECT_EQ(current_page("a"), "http://127.0.0.1/a");

    auto calls = tool_calls(server_pid("User_Data___shared__"));
    // The whole log is searched rather than its end, because the page checks after the stop may
    // have added calls of their own.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        std::pair<std::string, json>{"browser_tabs", {{"action", "close"}, {"index", 2}}}),
              calls.end());
    // The shared server outlives its last tab task, and the next one reuses it.
    for (const char* id : {"a", "c"}) ok_text("mcp_instance_stop", {{"instanceId", id}});
    EXPECT_TRUE(process_running(server_pid("User_Data___shared__")));
    ok_text("mcp_instance_start", start_args("d", "new-tab"));
    // Still one start event, so d was given a tab on the server that was already running.
    EXPECT_EQ(fake.events("start").size(), 1u);
}

TEST_F(AgentTasksTest, StopAnswersForEveryKindOfTask) {
    // Stopping an unknown id counts as success with an explaining text, unlike a restart of one,
    // which is an error.
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "never"}}), "实例 never 不存在");

    ok_text("mcp_instance_start", start_args("own", "new-browser"));
    // The pid is read before the stop so that the very process can be checked afterwards.
    pid_t own = server_pid("User_Data_own");
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "own"}}), "MCP服务器已停止");
    EXPECT_FALSE(process_running(own));
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "own"}}), "实例 own 不存在");

    // A tab task without a tab index is forgotten without any request.
    ok_text("mcp_instance_start", start_args("tab", "new-tab"));
    pid_t shared = server_pid("User_Data___shared__");
    // Written straight into the table to get a tab task with no tab_index. Without an index there
    // is no tab to name in a close request.
    state.task_infos.lock_anyway()->insert_or_assign("blind", TaskInfo{std::nullopt, kSharedServerKey, "new-tab"});
    auto before = tool_calls(shared).size();
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "blind"}}), "标签页任务 blind 已停止");
    EXPECT_EQ(tool_calls(shared).size(), before);

    // A registered task whose server is not in the map.
    state.task_infos.lock_anyway()->insert_or_assign("lost", TaskInfo{std::nullopt, "lost", "new-browser"});
    // The text starts with "MCP实例" here, which tells a missing server apart from a missing task,
    // answered as "实例 ... 不存在".
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "lost"}}), "MCP实例 lost 不存在");
}

TEST_F(AgentTasksTest, AnOddErrorFlagOnTheCloseReplyStillStopsTheTask) {
    // isError is a string where a boolean is expected. The same reply serves new, list and close,
    // so a and b are both recorded at index 1.
    json tab_reply = {{"content", {{{"type", "text"}, {"text", "- 0: [a](u)\n- 1: (current) [](about:blank)"}}}},
                      {"isError", "no"}};
    fake.set_rules({{"browser_tabs", {{{"reply", tab_reply}}}}});
    ok_text("mcp_instance_start", start_args("a", "new-tab"));
    ok_text("mcp_instance_start", start_args("b", "new-tab"));
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "a"}}), "标签页任务 a 已停止");
    EXPECT_FALSE(task("a"));
    EXPECT_EQ(task("b")->tab_index, 1);  // the close did not plainly succeed: b keeps its place
    // Uses lock() rather than lock_anyway(), so the test also fails if the odd reply left the
    // table in a state that lock() refuses.
    EXPECT_TRUE(state.task_infos.lock());
}

TEST_F(AgentTasksTest, ADeadOwnServerFailsItsStopButIsForgotten) {
    ok_text("mcp_instance_start", start_args("own", "new-browser"));
    ::kill(server_pid("User_Data_own"), SIGKILL);
    // The handle is copied out first, because the stop removes the map entry it comes from.
    McpHandle handle = state.instances.lock_anyway()->at("own");
    // kill() only sends the signal. Until the sender has noticed the death, the stop could still
    // queue its request and fail with another text, or not at all.
    ASSERT_TRUE(eventually([&] { return handle.sender.closed(); }));
    EXPECT_EQ(error_text("mcp_instance_stop", {{"instanceId", "own"}}), "发送关闭请求失败: MCP进程已关闭");
    EXPECT_FALSE(task("own"));
    EXPECT_FALSE(state.instances.lock_anyway()->contains("own"));
}

TEST_F(AgentTasksTest, RestartRestartsOwnServersAndReloadsTabs) {
    // Nothing is started for an unknown id, even though the restart arguments carry settings a
    // start could use.
    EXPECT_EQ(error_text("mcp_instance_restart", restart_args("never")), "实例 never 不存在");

    ok_text("mcp_instance_start", start_args("own", "new-browser"));
    pid_t first = server_pid("User_Data_own");
    testing::internal::CaptureStdout();
    auto begun = std::chrono::steady_clock::now();
    // The restart takes its settings from this call, not from the first start, so the server moves
    // from folder User_Data_own to User_Data_p2.
    EXPECT_EQ(ok_text("mcp_instance_restart", restart_args("own", "p2")),
              "重启成功: MCP实例 own 已启动 (独立浏览器, 项目ID: p2)");
    // The restart pauses between its stop and its start, so it cannot finish in under a second.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1s);
    auto log = testing::internal::GetCapturedStdout();
    // The stop inside the restart does not reach the caller as an answer of its own; its result is
    // only seen in the log.
    EXPECT_NE(log.find("停止结果: Ok(\"MCP服务器已停止\")"), std::string::npos) << log;
    EXPECT_FALSE(process_running(first));
    EXPECT_NE(server_pid("User_Data_p2"), 0);

    ok_text("mcp_instance_start", start_args("tab", "new-tab"));
    pid_t shared = server_pid("User_Data___shared__");
    auto before = tool_calls(shared).size();
    // A tab task's restart leaves the server alone, as other tasks may have tabs on it, and
    // reloads just the task's page.
    EXPECT_EQ(ok_text("mcp_instance_restart", restart_args("tab")), "标签页已刷新");
    auto calls = tool_calls(shared);
    // The tab is selected first because the reload acts on the current tab, which may belong to
    // another task.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before], (std::pair<std::string, json>{"browser_tabs", {{"action", "select"}, {"index", 1}}}));
    EXPECT_EQ(calls[before + 1],
              (std::pair<std::string, json>{"browser_evaluate", {{"function", "location.reload()"}}}));
    EXPECT_TRUE(task("tab"));
}

// A second restart asked while the first one pauses, its task stopped for
// the moment: it is refused as one under way, and the first brings the task back.
TEST_F(AgentTasksTest, ASecondRestartWhileOneIsUnderWayIsRefused) {
    ok_text("mcp_instance_start", start_args("q", "new-browser"));
    // This process ending is the sign that the restart has done its stop and is in its pause, so
    // its pid must be known beforehand.
    pid_t first = server_pid("User_Data_q");
    auto restart = call_async("mcp_instance_restart", restart_args("q"));
    ASSERT_TRUE(eventually([&] { return !process_running(first); }));  // stopped, in the pause
    EXPECT_EQ(error_text("mcp_instance_restart", restart_args("q")), "实例 q 正在重启");
    EXPECT_EQ(restart.get().value(), "重启成功: MCP实例 q 已启动 (独立浏览器, 项目ID: )");
    EXPECT_TRUE(task("q"));
    EXPECT_EQ(ok_text("mcp_instance_restart", restart_args("q")), "重启成功: MCP实例 q 已启动 (独立浏览器, 项目ID: )")
        << "once it is over, the task restarts again";
}

TEST_F(AgentTasksTest, ToolCallErrors) {
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("never", {{"name", "x"}})), "实例 never 未注册");
    // The command is parsed and its name checked before the task is looked up: "never" is not
    // registered, yet the answer is about the name. "[1]" is valid JSON but no object, so it has
    // no name either.
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("never", json("[1]"))), "缺少name字段");
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("never", {{"name", 5}})), "缺少name字段");
    // rfind with position 0 tests for a prefix. The rest of the text is the parser's own and is
    // left open.
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("never", json("{oops"))).rfind("JSON解析失败: ", 0), 0u);
    state.task_infos.lock_anyway()->insert_or_assign("ghost", TaskInfo{std::nullopt, "ghost", "new-browser"});
    // The task is registered but has no server in the map, which gives a different text from an
    // unregistered id.
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("ghost", {{"name", "x"}})), "MCP实例 ghost 未启动");

    fake.set_rules({{"broken", json::array({json{{"error", {{"code", -1}, {"message", "坏了"}}}}})}});
    ok_text("mcp_instance_start", start_args("own", "new-browser"));
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("own", {{"name", "broken"}})),
              R"(MCP错误: {"code":-1,"message":"坏了"})");
    // Arguments: absent -> {}, null -> null, passed through unchanged otherwise.
    for (auto [command, expected] : {std::pair{json{{"name", "echo"}}, json::object()},
                                     {json{{"name", "echo"}, {"arguments", nullptr}}, json()},
                                     {json{{"name", "echo"}, {"arguments", {1, 2}}}, json{1, 2}}}) {
        // The fake's echo returns the request it got under "received", which shows the arguments
        // as they arrived at the server.
        auto answer = json::parse(ok_text("mcp_instance_execute", execute_args("own", command)));
        EXPECT_EQ(answer["received"]["params"]["arguments"], expected);
    }
}

TEST_F(AgentTasksTest, TabCallsTakeTurnsWhileOwnServerCallsOverlap) {
    // A "wait" call gets no reply until a "go" call reaches the same server.
    fake.set_rules({{"wait", json::array({json{{"hold", true}}})}, {"go", json::array({json{{"release", true}}, json{{"default", true}}})}});
    for (const char* id : {"a", "b"}) ok_text("mcp_instance_start", start_args(id, "new-tab"));
    ok_text("mcp_instance_start", start_args("own", "new-browser"));

    // Own server: a held call and a releasing call are in flight together.
    auto held = std::async(std::launch::async, [&] { return call("mcp_instance_execute", execute_args("own", {{"name", "wait"}})); });
    // This server has had no tool call yet, so a count of one means "wait" has arrived.
    ASSERT_TRUE(eventually([&] { return tool_calls(server_pid("User_Data_own")).size() == 1; }));
    // If calls on an own server took turns, "go" would queue behind "wait" and neither would ever
    // end.
    EXPECT_TRUE(call("mcp_instance_execute", execute_args("own", {{"name", "go"}})).ok());
    EXPECT_TRUE(held.get().ok());

    // Shared server: b's call does not start while a's call waits.
    pid_t shared = server_pid("User_Data___shared__");
    auto first = std::async(std::launch::async, [&] { return call("mcp_instance_execute", execute_args("a", {{"name", "wait"}})); });
    // The tab starts already logged calls here, so the last call is looked at instead of the
    // count.
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "wait"; }));
    auto second = std::async(std::launch::async, [&] { return call("mcp_instance_execute", execute_args("b", {{"name", "echo"}})); });
    // Gives b's call time to reach the server if nothing held it back; there is no event to wait
    // for when the point is that nothing happens.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tool_calls(shared).back().first, "wait");
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

    // Release a's call from outside the turn; then b selects its tab and runs.
    auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
    // Sent on the raw sender because a "go" sent through mcp_instance_execute would wait for the
    // turn that a's call holds, and a's call would wait for it.
    auto release = send_request(sender, "tools/call", tool_call_params("go", json::object()));
    ASSERT_TRUE(release.ok());
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());
    auto calls = tool_calls(shared);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], (std::pair<std::string, json>{"browser_tabs", {{"action", "select"}, {"index", 2}}}));
    EXPECT_EQ(calls.back().first, "echo");
}

TEST_F(AgentTasksTest, OverlappingStartsMakeOneServerPerKey) {
    std::vector<std::future<CommandResult>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::async(std::launch::async, [&] { return call("mcp_instance_start", start_args("same", "new-browser")); }));
        // i is captured by value because the loop changes it while the thread may not have read it
        // yet.
        starts.push_back(std::async(std::launch::async, [&, i] {
            return call("mcp_instance_start", start_args("tab" + std::to_string(i), "new-tab"));
        }));
    }
    int created = 0;
    for (auto& start : starts) {
        auto result = start.get();
        ASSERT_TRUE(result.ok()) << result.error();
        // The other starts of "same" succeed too, but with the already-exists text, so only the
        // one that made the server is counted.
        created += result.value() == "MCP实例 same 已启动 (独立浏览器, 项目ID: )";
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(fake.events("start").size(), 2u);  // one own server, one shared server
    std::set<std::int64_t> tabs;
    // Which task gets which tab depends on timing, so the indexes are compared as a set; two tasks
    // on the same tab would leave it with fewer than three entries.
    for (int i = 0; i < 3; ++i) tabs.insert(*task("tab" + std::to_string(i))->tab_index);
    EXPECT_EQ(tabs, (std::set<std::int64_t>{1, 2, 3}));
}

TEST_F(AgentTasksTest, ADeadSharedServerFailsNewTabTasks) {
    ok_text("mcp_instance_start", start_args("a", "new-tab"));
    ::kill(server_pid("User_Data___shared__"), SIGKILL);
    auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
    ASSERT_TRUE(eventually([&] { return sender.closed(); }));
    // A dead shared server is not replaced by the next tab start. It stays in the map, and the
    // start fails on its first request, the one that opens the tab.
    EXPECT_EQ(error_text("mcp_instance_start", start_args("b", "new-tab")),
              "发送创建标签页命令失败: MCP进程已关闭");
    EXPECT_FALSE(task("b"));
    // The call fails while selecting a's tab, so "x" itself is never sent.
    EXPECT_EQ(error_text("mcp_instance_execute", execute_args("a", {{"name", "x"}})),
              "发送切换标签页命令失败: MCP进程已关闭");
}

TEST_F(AgentTasksTest, EveryWayOfStoppingATasksServerFailsItsWaitingCallWithOneText) {
    fake.set_rules({{"wait", {{{"hold", true}}}}});
    const std::pair<const char*, std::function<void()>> stoppers[] = {
        {"mcp_instance_stop", [&] { EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "own"}}), "MCP服务器已停止"); }},
        {"mcp_instance_restart", [&] { ok_text("mcp_instance_restart", restart_args("own")); }},
        {"the window's close", [&] { close_request_cleanup(state); }},
    };
    for (const auto& [name, stop] : stoppers) {
        SCOPED_TRACE(name);
        (void)call("mcp_instance_stop", {{"instanceId", "own"}});
        // The stop above removes a server left by the pass before, as the restart leaves one
        // running. Otherwise this start would only answer that the task exists, and the count of
        // one call below would not fit.
        ok_text("mcp_instance_start", start_args("own", "new-browser"));
        // Read before the stopper runs, since a restart puts a second process on the same folder.
        pid_t own = server_pid("User_Data_own");
        auto waiting = std::async(std::launch::async, [&] { return call("mcp_instance_execute", execute_args("own", {{"name", "wait"}})); });
        ASSERT_TRUE(eventually([&] { return tool_calls(own).size() == 1; }));
        stop();
        EXPECT_EQ(waiting.get().error(), "MCP服务器已停止，命令未完成");
    }
    // A tab task's call on the shared server when the window closes.
    ok_text("mcp_instance_start", start_args("tab", "new-tab"));
    auto waiting = std::async(std::launch::async, [&] { return call("mcp_instance_execute", execute_args("tab", {{"name", "wait"}})); });
    // Starting the tab task already logged calls on this server, so the wait is for the last call
    // rather than for a count.
    ASSERT_TRUE(eventually([&] { return tool_calls(server_pid("User_Data___shared__")).back().first == "wait"; }));
    close_request_cleanup(state);
    EXPECT_EQ(waiting.get().error(), "MCP服务器已停止，命令未完成");
}

TEST_F(AgentTasksTest, CloseCleanupEndsEveryServer) {
    ok_text("mcp_instance_start", start_args("own", "new-browser"));
    ok_text("mcp_instance_start", start_args("tab", "new-tab"));
    // The main server belongs to no task, so with the own and the shared server this covers the
    // three ways a server comes to run.
    ok_text("start_mcp_server", test::browser_settings_args());
    std::vector<pid_t> pids;
    for (const auto& start : fake.events("start")) pids.push_back(start["pid"].get<pid_t>());
    // Makes sure the loop below really checks three processes and does not pass on an empty list.
    ASSERT_EQ(pids.size(), 3u);
    close_request_cleanup(state);
    for (pid_t pid : pids) EXPECT_FALSE(process_running(pid)) << pid;
}

}  // namespace
}  // namespace qv
