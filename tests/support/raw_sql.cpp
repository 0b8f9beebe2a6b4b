/*
 * Opens a connection of its own for each call, runs the SQL and closes it again, so no handle or
 * lock outlives a call. query_rows turns each value into text through value_text, and column_names
 * is itself such a query. SQLite's errors become exceptions.
 */
#include "support/raw_sql.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace qv::test {

namespace {
using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

Connection open_db(const std::filesystem::path& db) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked, because a failed open usually still yields a handle,
    // which holds the message and must be closed.
    Connection connection(handle, &sqlite3_close_v2);
    if (rc != SQLITE_OK) throw std::runtime_error("open " + db.string() + ": " + sqlite3_errmsg(handle));
    // Waits up to 5 s for a lock held by another connection, such as the program's, before giving
    // up as busy.
    sqlite3_busy_timeout(handle, 5000);
    return connection;
}

std::string value_text(sqlite3_stmt* statement, int column, bool with_types) {
    // Indexed by SQLite's type codes, which run from 1 for integer to 5 for null; slot 0 is
    // filler. With types, the integer 42 becomes "integer:42" and a null "null:NULL".
    static const char* kTypes[] = {"", "integer", "real", "text", "blob", "null"};
    int type = sqlite3_column_type(statement, column);
    std::string prefix = with_types ? std::string(kTypes[type]) + ":" : "";
    if (type == SQLITE_NULL) return prefix + "NULL";
    // The type was read first, as this call may convert the value. An empty blob comes back as a
    // null pointer, and taking the length from SQLite keeps embedded zero bytes.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return prefix + std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}
}  // namespace

void exec_sql(const std::filesystem::path& db, const std::string& sql) {
    auto connection = open_db(db);
    if (sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
}

Rows query_rows(const std::filesystem::path& db, const std::string& sql, bool with_types) {
    auto connection = open_db(db);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
    // Declared after the connection, so the statement is finalized before the connection closes.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(raw); ++column)
            row.push_back(value_text(raw, column, with_types));
    }
    // Any end other than done is an error, so a query that breaks off midway throws instead of
    // returning the rows so far.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(connection.get()));
    return rows;
}

std::vector<std::string> column_names(const std::filesystem::path& db, const std::string& table) {
    std::vector<std::string> names;
    for (auto& row : query_rows(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
        names.push_back(row[0]);
    return names;
}

}  // namespace qv::test
