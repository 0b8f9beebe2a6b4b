/*
 * Matches a server's JSON replies to waiting requests by id, using a map that holds one reply
 * sender per open request. An entry leaves the map before its sender is used, so a request is
 * answered once.
 */
#include "mcp/pending_requests.h"

#include "platform/log_line.h"

namespace qv {

void PendingRequests::add(std::uint64_t id, ReplySender<McpReply> reply) { waiting_.emplace(id, std::move(reply)); }

void PendingRequests::route(std::string_view message) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(message);
    } catch (const nlohmann::json::exception& failed) {
        log_line(std::string("MCP JSON解析失败: ") + failed.what() + ", 内容: " + std::string(message));
        return;
    }
    if (!value.is_object()) return;
    // Tested before the id, because a request from the server carries both and must not be taken
    // for a reply.
    if (value.contains("method")) {
        log_line("MCP通知: " + std::string(message));
        return;
    }
    auto id = value.find("id");
    // Ids are handed out as unsigned numbers, so an id such as "1", -1 or null matches no request.
    if (id == value.end() || !id->is_number_unsigned()) return;
    answer(id->get<std::uint64_t>(), value);
}

void PendingRequests::answer(std::uint64_t id, nlohmann::json& message) {
    auto found = waiting_.find(id);
    if (found == waiting_.end()) {
        log_line("MCP: 收到未知ID " + std::to_string(id) + " 的响应");
        return;
    }
    ReplySender<McpReply> reply = std::move(found->second);
    waiting_.erase(found);
    if (auto error = message.find("error"); error != message.end()) {
        reply.send(Err{"MCP错误: " + error->dump()});
        return;
    }
    auto result = message.find("result");
    // A reply without a result still succeeds, with JSON null as its value.
    reply.send(result == message.end() ? nlohmann::json() : std::move(*result));
}

void PendingRequests::fail_all(const std::string& text) {
    // The map is emptied before the first sender runs, so size() is already 0 by then.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [id, reply] : waiting) reply.send(Err{text});
}

}  // namespace qv
