#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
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
    Responder respond;
    // Answers the call as stopped once its task is stopped, until it is sent.
    std::shared_ptr<void> answer_on_stop;

    bool on_tab() const { return server.info.browser_mode == "new-tab"; }
};

// What a call of a task that is not registered, or that was stopped before the call went out, is told.
std::string unregistered(const std::string& id) { return "实例 " + id + " 未注册"; }

Result<TaskServer> find_task_server(AppState& state, const std::string& id) {
    auto task = find_task(state, id);
    if (!task) return Err{task.error()};
    if (!task.value()) return Err{unregistered(id)};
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
void send_tool(Runtime& runtime, TaskCall task, HeldTurn turn) {
    task.answer_on_stop.reset();
    if (task.server.info.stop.stop_requested()) return;  // answered already
    auto sent = send_request(task.server.sender, "tools/call",
                             tool_call_params(task.call.name, std::move(task.call.arguments)));
    if (!sent) return task.respond(failure("发送命令失败: " + sent.error()));
    answer_tool_call(runtime, std::move(sent).value(),
                     [respond = task.respond, turn](CommandResult result) { respond(std::move(result)); });
}

// With the turn held: a tab task's tab is made current first, as recorded now
// (a stop may have moved it while the call waited for the turn).
void call_in_turn(AppState& state, Runtime& runtime, TaskCall task, HeldTurn turn) {
    if (task.server.info.stop.stop_requested()) return;  // answered already; the turn passes on
    if (!task.on_tab()) return send_tool(runtime, std::move(task), std::move(turn));
    auto tab = recorded_tab(state, task.id, unregistered(task.id));
    if (!tab) return task.respond(failure(tab.error()));
    auto selecting = send_tab_select(task.server.sender, tab.value());
    if (!selecting) return task.respond(failure(selecting.error()));
    when_replied(runtime, std::move(selecting).value(), kTabSelectTimeout,
                 [&runtime, task = std::move(task), turn](std::optional<McpReply> reply) mutable {
                     if (auto selected = tab_selected(reply); !selected)
                         return task.respond(failure(selected.error()));
                     send_tool(runtime, std::move(task), std::move(turn));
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
    TaskCall task{id, std::move(server).value(), std::move(call).value(), respond, nullptr};
    task.answer_on_stop = std::make_shared<std::stop_callback<std::function<void()>>>(
        task.server.info.stop.get_token(), std::function<void()>([respond, id] { respond(failure(unregistered(id))); }));
    if (task.on_tab())
        if (auto refused = refused_for_tab_task(task.call)) return respond(failure(*refused));

    // Calls waiting for the shared server's turn hold no thread.
    const std::string key = task.server.info.mcp_key;
    auto taken = HeldTurn::take_then(state, runtime, key, [&state, &runtime, task = std::move(task)](HeldTurn turn) mutable {
        call_in_turn(state, runtime, std::move(task), std::move(turn));
    });
    if (!taken) respond(failure(taken.error()));
}

}  // namespace qv
