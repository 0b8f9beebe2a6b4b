#include <optional>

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

Result<TaskServer> find_task_server(AppState& state, const std::string& id) {
    auto task = find_task(state, id);
    if (!task) return Err{task.error()};
    if (!task.value()) return Err{"实例 " + id + " 未注册"};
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

}  // namespace

CommandResult mcp_instance_execute(AppState& state, const std::string& id, const std::string& command) {
    log_line("实例 " + id + " 执行MCP命令: " + command);
    auto call = parse_tool_call(command);
    if (!call) return failure(call.error());
    auto server = find_task_server(state, id);
    if (!server) return failure(server.error());
    const bool tab_task = server.value().info.browser_mode == "new-tab";
    if (tab_task)
        if (auto refused = refused_for_tab_task(call.value())) return failure(*refused);

    auto turn = HeldTurn::take(state, server.value().info.mcp_key);
    if (!turn) return failure(turn.error());
    const CommandSender& sender = server.value().sender;
    if (tab_task) {
        auto tab = recorded_tab(state, id, "实例 " + id + " 未注册");
        if (!tab) return failure(tab.error());
        if (auto selected = select_tab(sender, tab.value()); !selected) return failure(selected.error());
    }
    auto sent = send_request(sender, "tools/call", tool_call_params(call.value().name, call.value().arguments));
    if (!sent) return failure("发送命令失败: " + sent.error());
    return await_tool_result(sent.value());
}

}  // namespace qv
