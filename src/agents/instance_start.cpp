#include <chrono>
#include <optional>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "agents/tab_index.h"
#include "agents/task_info.h"
#include "mcp/request.h"
#include "mcp/server_start.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

CommandResult start_own_server(AppState& state, const std::string& id, const BrowserSettings& settings) {
    auto handle = start_mcp_process(id, settings);
    if (!handle) return failure(handle.error());

    auto infos = state.task_infos.lock();
    auto instances = infos ? state.instances.lock() : Err{infos.error()};
    if (!instances) {
        shut_down_unstored(handle.value());
        return failure(lock_failure_text(instances.error()));
    }
    auto& servers = *instances.value();
    if (auto earlier = servers.find(id); earlier != servers.end()) shut_down_unstored(earlier->second);
    servers.insert_or_assign(id, handle.value());
    infos.value()->insert_or_assign(id, TaskInfo{std::nullopt, id, "new-browser"});

    std::string text = "MCP实例 " + id + " 已启动 (独立浏览器, 项目ID: " + settings.project_id + ")";
    log_line(text);
    return success(text);
}

// The text of the first content item of a tool result, when there is one.
std::optional<std::string> first_content_text(const nlohmann::json& result) {
    if (!result.is_object()) return std::nullopt;
    auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty()) return std::nullopt;
    const auto& first = content->front();
    if (!first.is_object()) return std::nullopt;
    auto text = first.find("text");
    if (text == first.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

void log_tab_creation(const std::optional<McpReply>& reply) {
    if (!reply) return log_line("新标签页创建超时");
    if (reply->ok()) return log_line("新标签页创建结果: " + reply->value().dump());
    log_line("新标签页创建错误: " + reply->error());
}

std::optional<std::int64_t> read_tab_index(const std::optional<McpReply>& reply) {
    if (!reply || !reply->ok()) return std::nullopt;
    log_line("标签页列表结果: " + reply->value().dump());
    auto text = first_content_text(reply->value());
    if (!text) return std::nullopt;
    log_line("标签页列表原始文本: " + *text);
    return find_tab_index(*text);
}

// Opens a tab for the task and finds its position. The shared server's turn
// is held throughout, so no other tab task selects another tab in between.
Result<std::optional<std::int64_t>> open_tab(AppState& state, const CommandSender& shared) {
    auto turn = HeldTurn::take(state, kSharedServerKey);
    if (!turn) return Err{turn.error()};

    auto created = send_request(shared, "tools/call", tabs_params({{"action", "new"}, {"url", "about:blank"}}));
    if (!created) return Err{"发送创建标签页命令失败: " + created.error()};
    log_tab_creation(created.value().wait_for(30s));

    auto listed = send_request(shared, "tools/call", tabs_params({{"action", "list"}}));
    if (!listed) return Err{"发送列表标签页命令失败: " + listed.error()};
    return read_tab_index(listed.value().wait_for(30s));
}

CommandResult start_tab_task(AppState& state, const std::string& id, const BrowserSettings& settings) {
    auto shared = ensure_shared_server(state, settings);
    if (!shared) return failure(shared.error());
    auto tab_index = open_tab(state, shared.value());
    if (!tab_index) return failure(tab_index.error());

    auto infos = state.task_infos.lock();
    if (!infos) return failure(lock_failure_text(infos.error()));
    infos.value()->insert_or_assign(id, TaskInfo{tab_index.value(), kSharedServerKey, "new-tab"});
    log_line("标签页任务 " + id + " 已创建 (共享实例, tab_index: " + some_or_none(tab_index.value()) + ")");
    return success("标签页任务 " + id + " 已创建 (共享MCP实例)");
}

}  // namespace

CommandResult mcp_instance_start(AppState& state, const std::string& id, const std::string& browser_mode,
                                 const BrowserSettings& settings) {
    auto pass = start_gate().enter("task:" + id);
    auto registered = find_task(state, id);
    if (!registered) return failure(registered.error());
    if (registered.value()) return success("实例 " + id + " 已存在");
    if (browser_mode == "new-tab") return start_tab_task(state, id, settings);
    return start_own_server(state, id, settings);
}

}  // namespace qv
