#include <functional>
#include <memory>
#include <optional>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "agents/task_calls.h"
#include "console/tool_call.h"
#include "mcp/request.h"
#include "platform/log_line.h"

namespace qv {

namespace {

struct TaskServer {
    TaskInfo info;
    CommandSender sender;
};

// One tool call of one task, on its way through the server's turn.
struct TaskCall {
    std::string id;
    TaskServer server;
    ToolCall call;
    // Answers it once: by its reply, or by the task's stop or cancel.
    std::shared_ptr<TaskCalls::Call> answer;

    bool on_tab() const { return server.info.browser_mode == "new-tab"; }
    void fail(const std::string& text) const { answer->answer(failure(text)); }
};

Result<TaskServer> find_task_server(AppState& state, const std::string& id) {
    auto task = find_task(state, id);
    if (!task) return Err{task.error()};
    if (!task.value()) return Err{unregistered_text(id)};
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    auto found = instances.value()->find(task.value()->mcp_key);
    if (found == instances.value()->end()) return Err{"MCP实例 " + id + " 未启动"};
    return TaskServer{*task.value(), found->second.sender};
}

// Tab tasks share one browser: opening, closing or switching tabs, or closing
// the browser, would move other tasks' tabs or act on them.
std::optional<std::string> refused_for_tab_task(const ToolCall& call) {
    if (call.name == "browser_close") return "标签页任务不能关闭共享浏览器(browser_close)";
    if (call.name != "browser_tabs") return std::nullopt;
    const auto& arguments = call.arguments;
    if (arguments.is_object()) {
        auto action = arguments.find("action");
        if (action != arguments.end() && *action == "list") return std::nullopt;
    }
    return "标签页任务只能列出标签页，不能新建、关闭或切换标签页(browser_tabs)";
}

// Sends the tool and answers once its reply is there; the turn is held until then.
void send_tool(Runtime& runtime, TaskCall task) {
    auto sent = task.answer->send_unless_ended(task.server.sender, "tools/call",
                                               tool_call_params(task.call.name, std::move(task.call.arguments)));
    if (!sent) return;  // answered already
    if (!*sent) return task.fail("发送命令失败: " + sent->error());
    answer_tool_call(runtime, std::move(*sent).value(),
                     [answer = task.answer](CommandResult result) { answer->answer(std::move(result)); });
}

// With the turn held: a tab task's tab is made current first, as recorded now
// (a stop may have moved it while the call waited for the turn).
void call_in_turn(AppState& state, Runtime& runtime, TaskCall task, HeldTurn turn) {
    if (!task.answer->hold(std::move(turn))) return;  // answered already; the turn passes on
    if (!task.on_tab()) return send_tool(runtime, std::move(task));
    auto tab = recorded_tab(state, task.id, unregistered_text(task.id));
    if (!tab) return task.fail(tab.error());
    auto selecting = send_tab_select(task.server.sender, tab.value());
    if (!selecting) return task.fail(selecting.error());
    when_replied(runtime, std::move(selecting).value(), kTabSelectTimeout,
                 [&runtime, task = std::move(task)](std::optional<McpReply> reply) mutable {
                     if (auto selected = tab_selected(reply); !selected) return task.fail(selected.error());
                     send_tool(runtime, std::move(task));
                 });
}

}  // namespace

void mcp_instance_execute(AppState& state, Runtime& runtime, const std::string& id, const std::string& command,
                          const Responder& respond) {
    log_line("实例 " + id + " 执行MCP命令: " + command);
    auto call = parse_tool_call(command);
    if (!call) return respond(failure(call.error()));
    auto server = find_task_server(state, id);
    if (!server) return respond(failure(server.error()));
    if (server.value().info.browser_mode == "new-tab")
        if (auto refused = refused_for_tab_task(call.value())) return respond(failure(*refused));
    auto answer = server.value().info.calls->add(respond, unregistered_text(id));
    if (!answer) return;  // the task was stopped meanwhile
    TaskCall task{id, std::move(server).value(), std::move(call).value(), answer};

    // Calls waiting for the shared server's turn hold no thread.
    const std::string key = task.server.info.mcp_key;
    auto taken = HeldTurn::take_then(state, runtime, key, [&state, &runtime, task = std::move(task)](HeldTurn turn) mutable {
        call_in_turn(state, runtime, std::move(task), std::move(turn));
    });
    if (!taken) answer->answer(failure(taken.error()));
}

}  // namespace qv
