#pragma once
// The JSON answers of the script commands and the readers that build them
// from the rows of table `scripts`.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/sqlite_statement.h"

namespace qv {

// The nine browser settings stored with a script; the defaults mean "not set"
// and stand in for stored values that do not read.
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

// A script's name as the list shows it: the text form of what is stored, so
// that a name written as a blob by another tool is listed under that text,
// and a null name as the empty text; the commands find it by that name.
inline constexpr const char* kNameText = "IFNULL(CAST(name AS TEXT), '')";

// Row readers for "SELECT content, <settings>", "SELECT <settings>" and
// "SELECT id, <name text>, <settings>, created_at, updated_at". A value that
// does not read takes its field's default, so no row is ever unreadable.
ScriptRecord script_from_row(const SqliteStatement& row);
ScriptConfig script_config_from_row(const SqliteStatement& row);
ScriptRow script_row_from_row(const SqliteStatement& row);

}  // namespace qv
