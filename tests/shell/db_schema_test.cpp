/*
 * Checks schema setup on database files in temporary folders. A case prepares a file with raw SQL,
 * runs init_db through a newly opened connection, then reads columns and rows back with raw
 * queries, so results are judged from the file itself. A second run over the same file must leave
 * schema text and rows as they were. Further tests fix the error prefixes for a failed table
 * creation and a failed column migration, and the last one covers lock_db after a lock holder has
 * thrown.
 */
#include "shell/db_schema.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/file_text.h"
#include "support/raw_sql.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::column_names;
using test::query_rows;

// The order matters, because the test compares it with the order of the columns in the table.
// SQLite appends added columns at the end, so a migrated table lists the same names in another
// order.
const std::vector<std::string> kCurrentColumns = {
    "id",       "name",     "content",      "project_id",    "proxy_enabled", "proxy_server", "launch_args",
    "window_x", "window_y", "window_width", "window_height", "user_agent",    "created_at",   "updated_at"};

// Schema text and every row, to compare a database before and after.
test::Rows snapshot(const fs::path& db) {
    // The stored CREATE text is part of the snapshot, so an extra ALTER TABLE shows up even when
    // the rows stay equal. Sorting by name and by id keeps two snapshots comparable element by
    // element.
    auto rows = query_rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (auto& row : query_rows(db, "SELECT * FROM scripts ORDER BY id", true)) rows.push_back(row);
    return rows;
}

Status init_at(const fs::path& db) {
    auto connection = SqliteConnection::open_file(db);
    // The prefix keeps a failed open apart from init_db's own messages, which the tests below
    // compare.
    if (!connection) return Err{"open: " + connection.error()};
    return init_db(connection.value());
}

TEST(InitDb, BringsOlderTablesUpToDateOnceAndKeepsTheirRows) {
    struct Case {
        const char* what;
        const char* fixture;  // SQL run on an empty file first ("" for a new file)
        std::vector<std::string> columns;
        const char* row;  // the fixture's row after init, as "SELECT * FROM scripts"; "" when none
    };
    // Added columns follow the existing ones, so the five-column fixture ends with user_agent
    // while a new table ends with updated_at. The third case goes from 7 to 12 columns: four
    // window columns and user_agent arrive, the two proxy columns do not.
    const Case cases[] = {
        {"a new file gets the whole table", "", kCurrentColumns, ""},
        {"five columns: migrations 1 and 3 run, 2 is skipped",
         "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, content TEXT NOT "
         "NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
         "INSERT INTO scripts (name, content, created_at, updated_at) VALUES ('旧脚本', '[]', '2023-01-02 "
         "03:04:05', '2023-01-02 03:04:05');",
         {"id", "name", "content", "created_at", "updated_at", "project_id", "proxy_enabled", "proxy_server",
          "launch_args", "window_x", "window_y", "window_width", "window_height", "user_agent"},
         "1|旧脚本|[]|2023-01-02 03:04:05|2023-01-02 03:04:05||0|||-1|-1|0|0|"},
        {"project_id and launch_args present, proxy_enabled missing: it stays missing",
         "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, content TEXT NOT "
         "NULL, project_id TEXT NOT NULL DEFAULT '', launch_args TEXT NOT NULL DEFAULT '', created_at TIMESTAMP "
         "DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
         "INSERT INTO scripts (name, content, project_id, launch_args, created_at, updated_at) VALUES ('s', 'c', "
         "'p', '--x', 't1', 't2');",
         {"id", "name", "content", "project_id", "launch_args", "created_at", "updated_at", "window_x", "window_y",
          "window_width", "window_height", "user_agent"},
         "1|s|c|p|--x|t1|t2|-1|-1|0|0|"},
        {"already current: nothing changes",
         "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, content TEXT NOT "
         "NULL, project_id TEXT NOT NULL DEFAULT '', proxy_enabled INTEGER NOT NULL DEFAULT 0, proxy_server TEXT NOT "
         "NULL DEFAULT '', launch_args TEXT NOT NULL DEFAULT '', window_x INTEGER NOT NULL DEFAULT -1, window_y "
         "INTEGER NOT NULL DEFAULT -1, window_width INTEGER NOT NULL DEFAULT 0, window_height INTEGER NOT NULL "
         "DEFAULT 0, user_agent TEXT NOT NULL DEFAULT '', created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at "
         "TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
         "INSERT INTO scripts VALUES (7, 'n', 'c', 'p', 1, 'proxy', 'args', 1, 2, 3, 4, 'ua', 't1', 't2');",
         kCurrentColumns, "7|n|c|p|1|proxy|args|1|2|3|4|ua|t1|t2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const auto db = folder / "data.db";
        // With an empty fixture nothing is run here, and init_at is the first to open the path.
        if (*c.fixture) test::exec_sql(db, c.fixture);

        ASSERT_TRUE(init_at(db).ok());
        EXPECT_EQ(column_names(db), c.columns);
        std::string row;
        // Values are joined with bars, and a table without rows leaves the text empty, matching
        // the "" of the first case. In the second case "||0|||-1" reads as empty project_id,
        // proxy_enabled 0, empty proxy_server and launch_args, then window_x -1; the closing bar
        // stands before an empty user_agent.
        for (auto& values : query_rows(db, "SELECT * FROM scripts"))
            for (std::size_t i = 0; i < values.size(); ++i) row += (i ? "|" : "") + values[i];
        EXPECT_EQ(row, c.row);

        // Taken after the first run, so the comparison covers the second run alone.
        auto before = snapshot(db);
        auto again = init_at(db);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(snapshot(db), before) << "a second run changes nothing";
    }
}

TEST(InitDb, AFileThatIsNotADatabaseFailsAtCreatingTheTable) {
    test::TempFolder folder;
    // SQLite reads the file lazily, so opening this one succeeds and the missing header is noticed
    // at the first statement. That is why the expected error has the table creation prefix and not
    // "open: ".
    test::write_file(folder / "data.db", std::string(4096, 'x'));
    auto result = init_at(folder / "data.db");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "创建表失败: file is not a database");
}

TEST(InitDb, AFailingMigrationReportsItsOwnText) {
    // A view named scripts satisfies CREATE TABLE IF NOT EXISTS but cannot be altered.
    test::TempFolder folder;
    const auto db = folder / "data.db";
    test::exec_sql(db, "CREATE VIEW scripts AS SELECT 1 AS id, 'n' AS name, 'c' AS content;");
    auto result = init_at(db);
    ASSERT_FALSE(result.ok());
    // A search that may match only at position 0 is a prefix test; the cause after the prefix is
    // left open.
    EXPECT_EQ(result.error().rfind("添加字段失败: ", 0), 0u) << result.error();
}

TEST(LockDb, ABrokenLockIsReportedAndReleased) {
    AppState state;
    try {
        // The exception destroys `held` during unwinding, and that is what marks the lock as
        // broken.
        auto held = state.db.lock_anyway();
        throw std::runtime_error("fails while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // The second attempt shows that the first one neither kept the lock nor cleared the mark.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto held = lock_db(state);
        ASSERT_FALSE(held.ok());
        EXPECT_EQ(held.error(), "锁获取失败: poisoned lock: another task failed inside");
    }
}

}  // namespace
}  // namespace qv
