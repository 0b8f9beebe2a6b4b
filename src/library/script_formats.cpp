#include "library/script_formats.h"

namespace qv {

void to_json(nlohmann::json& out, const ScriptConfig& config) {
    out = nlohmann::json{{"project_id", config.project_id},     {"proxy_enabled", config.proxy_enabled},
                         {"proxy_server", config.proxy_server}, {"launch_args", config.launch_args},
                         {"window_x", config.window_x},         {"window_y", config.window_y},
                         {"window_width", config.window_width}, {"window_height", config.window_height},
                         {"user_agent", config.user_agent}};
}

void to_json(nlohmann::json& out, const ScriptRecord& record) {
    out = record.config;
    out["content"] = record.content;
}

void to_json(nlohmann::json& out, const ScriptRow& row) {
    out = row.config;
    out["id"] = row.id;
    out["name"] = row.name;
    out["created_at"] = row.created_at;
    out["updated_at"] = row.updated_at;
}

namespace {
ScriptConfig read_config(RowReader& columns) {
    ScriptConfig config;
    config.project_id = columns.text();
    config.proxy_enabled = columns.flag();
    config.proxy_server = columns.text();
    config.launch_args = columns.text();
    config.window_x = columns.integer();
    config.window_y = columns.integer();
    config.window_width = columns.integer();
    config.window_height = columns.integer();
    config.user_agent = columns.text();
    return config;
}
}  // namespace

Result<ScriptRecord> script_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    ScriptRecord record;
    record.content = columns.text();
    record.config = read_config(columns);
    return columns.finish(std::move(record));
}

Result<ScriptConfig> script_config_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    ScriptConfig config = read_config(columns);
    return columns.finish(std::move(config));
}

Result<ScriptRow> script_row_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    ScriptRow entry;
    entry.id = columns.integer();
    entry.name = columns.text();
    entry.config = read_config(columns);
    entry.created_at = columns.text();
    entry.updated_at = columns.text();
    return columns.finish(std::move(entry));
}

}  // namespace qv
