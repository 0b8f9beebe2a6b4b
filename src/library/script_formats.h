#pragma once
// The JSON answers of the script commands and the readers that build them
// from the rows of table `scripts`.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/sqlite_statement.h"

namespace qv {

// The nine browser settings stored with a script; the defaults mean "not set".
struct ScriptConfig {
    std::string project_id;
    bool proxy_enabled = false;
    std::string proxy_server;
    std::string launch_args;
    std::int64_t window_x = -1;
    std::int64_t window_y = -1;
    std::int64_t window_width = 0;
    std::int64_t window_height = 0;
    std::string user_agent;
};

struct ScriptRecord {
    std::string content;
    ScriptConfig config;
};

// One entry of the script list (no content).
struct ScriptRow {
    std::int64_t id = 0;
    std::string name;
    ScriptConfig config;
    std::string created_at;
    std::string updated_at;
};

void to_json(nlohmann::json& out, const ScriptConfig& config);
void to_json(nlohmann::json& out, const ScriptRecord& record);
void to_json(nlohmann::json& out, const ScriptRow& row);

// The settings columns in the order every script query names them.
inline constexpr const char* kConfigColumns =
    "project_id, proxy_enabled, proxy_server, launch_args, window_x, window_y, window_width, window_height, "
    "user_agent";

// Row readers for "SELECT content, <settings>", "SELECT <settings>" and
// "SELECT id, name, <settings>, created_at, updated_at".
Result<ScriptRecord> script_from_row(const SqliteStatement& row);
Result<ScriptConfig> script_config_from_row(const SqliteStatement& row);
Result<ScriptRow> script_row_from_row(const SqliteStatement& row);

}  // namespace qv
