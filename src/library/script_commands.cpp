/*
 * Keeps named scripts in an SQLite table and answers each command with a short text or with JSON.
 * Apart from db_init, the commands run inside with_connection, which holds the database lock and
 * refuses to work while the connection slot is empty, so db_init has to succeed first. Lookups,
 * updates and deletions share one name condition, where_name_is, so they agree on which rows a
 * name means. The table at the end binds the command names to these functions and reads their
 * arguments.
 */
#include "library/script_commands.h"

#include <vector>

#include "library/json_answer.h"
#include "shell/db_location.h"
#include "shell/db_schema.h"
#include "shell/sqlite_transaction.h"

namespace qv {

namespace {

// Runs `body` on the connection while holding the `db` lock, which is kept
// until the answer is built.
template <class Body>
CommandResult with_connection(AppState& state, Body body) {
    auto held = lock_db(state);
    if (!held) return failure(held.error());
    auto& slot = *held.value();
    if (!slot) return failure("数据库未初始化");
    return body(*slot);
}

// Runs one writing statement with its parameters.
Status execute(SqliteConnection& db, std::string_view sql, std::initializer_list<SqlValue> values) {
    auto statement = SqliteStatement::prepare(db, sql);
    if (!statement) return Err{statement.error()};
    if (auto bound = statement.value().bind(values); !bound) return bound;
    return statement.value().run();
}

// How every statement finds a script by the name in ?N: the name as listed
// (see kNameText) stored as text, as a blob, or, for the empty name, as a
// null. Each term can use the index of the name column.
std::string where_name_is(int parameter) {
    const std::string name = "?" + std::to_string(parameter);
    // For parameter 1 this gives: name IS ?1 OR name IS CAST(?1 AS BLOB) OR name IS NULLIF(?1,
    // ''). IS is needed because = never matches a null. NULLIF yields null only for the empty
    // name; for any other name the third term repeats the first.
    return " WHERE name IS " + name + " OR name IS CAST(" + name + " AS BLOB) OR name IS NULLIF(" + name + ", '')";
}

// The first row of "SELECT <columns> FROM scripts" for one name, read by `reader`.
template <class Reader>
auto read_by_name(SqliteConnection& db, const std::string& columns, const std::string& name, Reader reader)
    -> Result<decltype(reader(std::declval<const SqliteStatement&>()))> {
    auto query = SqliteStatement::prepare(db, "SELECT " + columns + " FROM scripts" + where_name_is(1));
    if (!query) return Err{query.error()};
    if (auto bound = query.value().bind({name}); !bound) return Err{bound.error()};
    if (auto found = query.value().first_row(); !found) return Err{found.error()};
    // The reader runs while the statement still stands on its row. The statement is gone after the
    // return, so the result must own its data.
    return reader(query.value());
}

// COUNT(*) yields a row even when nothing matches, so an unknown name gives 0 and not a missing
// row. The count can exceed 1, since a text name and a blob with the same bytes are different
// values to SQLite but both match.
Result<std::int64_t> count_named(SqliteConnection& db, const std::string& name) {
    return read_by_name(db, "COUNT(*)", name, [](const SqliteStatement& row) {
        std::int64_t count = 0;
        RowReader(row).read(count);
        return count;
    });
}

// An error part way discards the rows gathered so far, so the caller gets the whole list or the
// error. The query must select the columns in the order script_row_from_row reads them.
Result<std::vector<ScriptRow>> read_all_rows(SqliteStatement& query) {
    std::vector<ScriptRow> rows;
    for (;;) {
        auto stepped = query.step();
        if (!stepped) return Err{stepped.error()};
        if (!stepped.value()) return rows;
        rows.push_back(script_row_from_row(query));
    }
}

// The values are bound by position: content is ?1, the nine settings are ?2 to ?10, and the name
// comes last as ?11 for the condition. Every matching row is changed, and the name column is left
// alone, so a name stored as a blob stays one.
Status update_script(SqliteConnection& db, const std::string& name, const ScriptRecord& script) {
    const ScriptConfig& c = script.config;
    return execute(db,
                   "UPDATE scripts SET content = ?1, project_id = ?2, proxy_enabled = ?3, proxy_server = ?4, "
                   "launch_args = ?5, window_x = ?6, window_y = ?7, window_width = ?8, window_height = ?9, "
                   "user_agent = ?10, updated_at = CURRENT_TIMESTAMP" + where_name_is(11),
                   {script.content, c.project_id, std::int64_t{c.proxy_enabled ? 1 : 0}, c.proxy_server,
                    c.launch_args, c.window_x, c.window_y, c.window_width, c.window_height, c.user_agent, name});
}

// Here the name is ?1 and everything else moves up by one compared with update_script. The id and
// the two time columns are not named, so the table's own defaults fill them.
Status insert_script(SqliteConnection& db, const std::string& name, const ScriptRecord& script) {
    const ScriptConfig& c = script.config;
    return execute(db,
                   "INSERT INTO scripts (name, content, project_id, proxy_enabled, proxy_server, launch_args, "
                   "window_x, window_y, window_width, window_height, user_agent) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                   {name, script.content, c.project_id, std::int64_t{c.proxy_enabled ? 1 : 0}, c.proxy_server,
                    c.launch_args, c.window_x, c.window_y, c.window_width, c.window_height, c.user_agent});
}

// A setting the caller leaves out takes the "not set" value of ScriptConfig: -1 for a position, 0
// for a size. Since update_script writes all nine settings, saving an existing script without one
// resets it instead of keeping the stored value.
ScriptRecord read_save_arguments(const ArgReader& args) {
    ScriptRecord script;
    script.content = args.text("content");
    ScriptConfig& config = script.config;
    config.project_id = args.optional_text("projectId").value_or("");
    config.proxy_enabled = args.optional_boolean("proxyEnabled").value_or(false);
    config.proxy_server = args.optional_text("proxyServer").value_or("");
    config.launch_args = args.optional_text("launchArgs").value_or("");
    config.window_x = args.optional_integer("windowX").value_or(-1);
    config.window_y = args.optional_integer("windowY").value_or(-1);
    config.window_width = args.optional_integer("windowWidth").value_or(0);
    config.window_height = args.optional_integer("windowHeight").value_or(0);
    config.user_agent = args.optional_text("userAgent").value_or("");
    return script;
}

}  // namespace

// Takes the lock itself, because with_connection would refuse the empty slot that this command is
// there to fill. The lock is held through opening and schema setup, so two calls at once cannot
// both open the file.
CommandResult db_init(AppState& state, const std::function<std::filesystem::path()>& locate) {
    auto held = state.db.lock();
    if (!held) return failure(lock_failure_text(held.error()));
    auto& slot = *held.value();
    // A repeated call counts as success and keeps the open connection; `locate` is not called
    // again.
    if (slot) return success("数据库已初始化");

    auto path = locate();
    print_db_path(path);
    auto opened = SqliteConnection::open_file(path);
    if (!opened) return failure("打开数据库失败: " + opened.error());
    if (auto schema = init_db(opened.value()); !schema) return failure(schema.error());
    // The slot is filled only after the schema is ready, so a failure above leaves it empty and a
    // later call can try again.
    slot = std::move(opened).value();
    return success("数据库初始化成功");
}

CommandResult db_save_script(AppState& state, const std::string& name, const ScriptRecord& script) {
    return with_connection(state, [&](SqliteConnection& db) {
        // The check and its write in one transaction: another copy of the
        // program on the same file cannot add or delete the name between them.
        auto transaction = WriteTransaction::begin(db);
        if (!transaction) return failure("查询失败: " + transaction.error());
        auto count = count_named(db, name);
        if (!count) return failure("查询失败: " + count.error());
        // Chooses both the statement and the wording: a count of 0 inserts and answers "已保存", 1 or
        // more updates and answers "已更新".
        const bool stored = count.value() > 0;
        auto written = stored ? update_script(db, name, script) : insert_script(db, name, script);
        // The commit's status replaces the statement's, so a failed commit is reported like a
        // failed write and never as a success.
        if (written) written = transaction.value().commit();
        if (!written) return failure((stored ? "更新脚本失败: " : "保存脚本失败: ") + written.error());
        return success("脚本 '" + name + (stored ? "' 已更新" : "' 已保存"));
    });
}

CommandResult db_load_script(AppState& state, const std::string& name) {
    return with_connection(state, [&](SqliteConnection& db) {
        // The content column has to come first, because script_from_row reads it before the
        // settings.
        auto script = read_by_name(db, std::string("content, ") + kConfigColumns, name, script_from_row);
        if (!script) return failure("加载脚本 '" + name + "' 失败: " + script.error());
        return compact_json_answer(script.value());
    });
}

CommandResult get_script_config(AppState& state, const std::string& name) {
    return with_connection(state, [&](SqliteConnection& db) {
        auto config = read_by_name(db, kConfigColumns, name, script_config_from_row);
        if (!config) return failure("获取脚本配置失败: " + config.error());
        return compact_json_answer(config.value());
    });
}

CommandResult db_list_scripts(AppState& state) {
    return with_connection(state, [&](SqliteConnection& db) {
        // Updating or renaming a script sets updated_at and so moves it towards the top.
        // CURRENT_TIMESTAMP counts whole seconds, so scripts changed within the same second come
        // in no fixed order.
        auto query = SqliteStatement::prepare(db, std::string("SELECT id, ") + kNameText + ", " + kConfigColumns +
                                                      ", created_at, updated_at FROM scripts ORDER BY updated_at DESC");
        if (!query) return failure("查询失败: " + query.error());
        auto rows = read_all_rows(query.value());
        if (!rows) return failure("读取行失败: " + rows.error());
        return compact_json_answer(nlohmann::json(rows.value()));
    });
}

CommandResult db_delete_script(AppState& state, const std::string& name) {
    return with_connection(state, [&](SqliteConnection& db) {
        // The number of deleted rows is not looked at here; the success text reports that the
        // statement ran.
        if (auto deleted = execute(db, "DELETE FROM scripts" + where_name_is(1), {name}); !deleted)
            return failure("删除脚本失败: " + deleted.error());
        return success("脚本 '" + name + "' 已删除");
    });
}

CommandResult db_rename_script(AppState& state, const std::string& old_name, const std::string& new_name) {
    return with_connection(state, [&](SqliteConnection& db) {
        // The new name is ?1 and the old one ?2, hence where_name_is(2); swapping the two values
        // would rename in the wrong direction.
        auto renamed = execute(db, "UPDATE scripts SET name = ?1, updated_at = CURRENT_TIMESTAMP" + where_name_is(2),
                               {new_name, old_name});
        if (!renamed) return failure("重命名脚本失败: " + renamed.error());
        return success("脚本 '" + old_name + "' 已重命名为 '" + new_name + "'");
    });
}

void add_script_commands(CommandTable& table) {
    // db_path is handed over as a function, so the path is worked out only when a connection has
    // to be opened.
    table["db_init"] = blocking_command([](Invocation& call) { return db_init(call.state, db_path); });
    table["db_save_script"] = blocking_command([](Invocation& call) {
        std::string name = call.args.text("name");
        ScriptRecord script = read_save_arguments(call.args);
        return db_save_script(call.state, name, script);
    });
    table["db_load_script"] =
        blocking_command([](Invocation& call) { return db_load_script(call.state, call.args.text("name")); });
    table["db_list_scripts"] = blocking_command([](Invocation& call) { return db_list_scripts(call.state); });
    table["db_delete_script"] =
        blocking_command([](Invocation& call) { return db_delete_script(call.state, call.args.text("name")); });
    table["db_rename_script"] = blocking_command([](Invocation& call) {
        // Locals fix the reading order, oldName before newName; C++ leaves the order in which call
        // arguments are evaluated open.
        std::string old_name = call.args.text("oldName");
        std::string new_name = call.args.text("newName");
        return db_rename_script(call.state, old_name, new_name);
    });
    table["get_script_config"] =
        blocking_command([](Invocation& call) { return get_script_config(call.state, call.args.text("name")); });
}

}  // namespace qv
