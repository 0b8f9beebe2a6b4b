/*
 * Brings the `scripts` table to its current shape and hands out the database lock. `init_db`
 * creates the table if it is missing, then goes through the migrations in order, running those
 * whose check column is absent. It stops at the first error, with a prefix that tells which step
 * failed.
 */
#include "shell/db_schema.h"

#include <array>

#include "shell/sqlite_statement.h"

namespace qv {

namespace {

// An existing table is left as it is by IF NOT EXISTS, so a new column belongs both here and in a
// migration. A table created here already has the three check columns, so no migration runs on it.
constexpr const char* kCreateScripts =
    "CREATE TABLE IF NOT EXISTS scripts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL UNIQUE,"
    "content TEXT NOT NULL,"
    "project_id TEXT NOT NULL DEFAULT '',"
    "proxy_enabled INTEGER NOT NULL DEFAULT 0,"
    "proxy_server TEXT NOT NULL DEFAULT '',"
    "launch_args TEXT NOT NULL DEFAULT '',"
    "window_x INTEGER NOT NULL DEFAULT -1,"
    "window_y INTEGER NOT NULL DEFAULT -1,"
    "window_width INTEGER NOT NULL DEFAULT 0,"
    "window_height INTEGER NOT NULL DEFAULT 0,"
    "user_agent TEXT NOT NULL DEFAULT '',"
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP"
    ");";

struct Migration {
    const char* check_column;
    const char* statements;
    const char* error_prefix;
};

// Order matters. A table lacking both project_id and launch_args gets both from the first entry,
// and the second then finds launch_args and is skipped. Were the second to run first, the first
// would fail on a duplicate column.
constexpr std::array<Migration, 3> kMigrations{{
    {"project_id",
     "ALTER TABLE scripts ADD COLUMN project_id TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE scripts ADD COLUMN proxy_enabled INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE scripts ADD COLUMN proxy_server TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE scripts ADD COLUMN launch_args TEXT NOT NULL DEFAULT '';",
     "添加字段失败: "},
    {"launch_args", "ALTER TABLE scripts ADD COLUMN launch_args TEXT NOT NULL DEFAULT '';",
     "添加launch_args字段失败: "},
    {"window_width",
     "ALTER TABLE scripts ADD COLUMN window_x INTEGER NOT NULL DEFAULT -1;"
     "ALTER TABLE scripts ADD COLUMN window_y INTEGER NOT NULL DEFAULT -1;"
     "ALTER TABLE scripts ADD COLUMN window_width INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE scripts ADD COLUMN window_height INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE scripts ADD COLUMN user_agent TEXT NOT NULL DEFAULT '';",
     "添加窗口和UA字段失败: "},
}};

// Prepare failures are errors; a failed step or a wrong-typed value counts as 0.
Result<std::int64_t> column_count(SqliteConnection& db, const char* column) {
    // The name goes into the SQL text unquoted by any helper, so it must be a plain literal like
    // those in `kMigrations`.
    std::string sql = std::string("SELECT COUNT(*) FROM pragma_table_info('scripts') WHERE name='") + column + "'";
    auto query = SqliteStatement::prepare(db, sql);
    if (!query) return Err{query.error()};
    if (!query.value().first_row()) return 0;
    auto count = query.value().integer(0);
    return count ? count.value() : 0;
}

}  // namespace

Status init_db(SqliteConnection& db) {
    if (auto created = db.run_batch(kCreateScripts); !created) return Err{"创建表失败: " + created.error()};
    for (const Migration& migration : kMigrations) {
        auto count = column_count(db, migration.check_column);
        if (!count) return Err{"查询字段失败: " + count.error()};
        // One column answers for its whole group: when it exists, none of the group's statements
        // run.
        if (count.value() > 0) continue;
        if (auto applied = db.run_batch(migration.statements); !applied)
            return Err{migration.error_prefix + applied.error()};
    }
    return Unit{};
}

// Holding the lock doesn't mean there is a connection: the optional inside may be empty, so
// callers must check it. The lock is moved out since it can't be copied, and the emptied one
// releases nothing.
Result<DbLock> lock_db(AppState& state) {
    auto held = state.db.lock();
    if (!held) return Err{lock_failure_text(held.error())};
    return std::move(held).value();
}

}  // namespace qv
