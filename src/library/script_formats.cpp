/*
 * Turns rows of the script table into structs and the structs into flat JSON objects. Each row
 * reader moves one RowReader along the columns, so its read calls must follow the column order of
 * the matching query. The settings have one shared reader and one shared JSON form, used by all
 * three shapes.
 */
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
    // Assigning the settings replaces `out` with a new object, so it must come before the other
    // keys are added beside them.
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
// Takes the reader by reference so that the caller continues behind user_agent: in a list row, id
// and name are columns 0 and 1, the settings 2 to 10, and created_at is 11.
ScriptConfig read_config(RowReader& columns) {
    ScriptConfig config;
    columns.read(config.project_id);
    columns.read(config.proxy_enabled);
    columns.read(config.proxy_server);
    columns.read(config.launch_args);
    columns.read(config.window_x);
    columns.read(config.window_y);
    columns.read(config.window_width);
    columns.read(config.window_height);
    columns.read(config.user_agent);
    return config;
}
}  // namespace

ScriptRecord script_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    ScriptRecord record;
    columns.read(record.content);
    record.config = read_config(columns);
    return record;
}

ScriptConfig script_config_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    return read_config(columns);
}

ScriptRow script_row_from_row(const SqliteStatement& row) {
    RowReader columns(row);
    ScriptRow entry;
    columns.read(entry.id);
    columns.read(entry.name);
    entry.config = read_config(columns);
    columns.read(entry.created_at);
    columns.read(entry.updated_at);
    return entry;
}

}  // namespace qv
