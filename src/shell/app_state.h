#pragma once
// The one application state shared by every command task.
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "agents/server_turn.h"
#include "agents/task_info.h"
#include "mcp/handle.h"
#include "mcp/pending_starts.h"
#include "mcp/profile_claims.h"
#include "shell/guarded.h"
#include "shell/sqlite_connection.h"

namespace qv {

struct AppState {
    Guarded<std::optional<McpHandle>> mcp_server;
    // Main-server starts take turns here, never holding `mcp_server` through
    // their handshake; tool calls asked meanwhile wait here without a worker.
    std::shared_ptr<ServerTurn> main_server_turn = std::make_shared<ServerTurn>();
    Guarded<std::unordered_map<std::string, McpHandle>> instances;
    Guarded<std::unordered_map<std::string, TaskInfo>> task_infos;
    Guarded<std::unordered_map<std::string, std::shared_ptr<ServerTurn>>> instance_locks;
    // Tabs of stopped tab tasks that wait for the shared server's turn to be
    // closed: kept right like the tasks' tabs while other tabs close first.
    // Locked after `task_infos` when both are.
    Guarded<std::list<std::int64_t>> closing_tabs;
    Guarded<std::optional<SqliteConnection>> db;
    // Server starts under way, which stops and the window's close call off.
    PendingStarts pending_starts;
    // Which server holds which browser profile folder, from the start on.
    ProfileClaims profile_claims;

    explicit AppState(std::optional<SqliteConnection> connection = std::nullopt) : db(std::move(connection)) {}
};

}  // namespace qv
