/*
 * Opens a database and owns its handle, handing every failure back as text. open_file checks the
 * path's encoding and passes it to open, which wraps the handle only once opening succeeded. A
 * moved-from connection holds null, which the destructor and last_error both allow for.
 */
#include "shell/sqlite_connection.h"

#include <cstring>
#include <mutex>

#include "platform/paths.h"

namespace qv {

namespace {
void initialise_library_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLite accepts this setting only before it is initialized, so the order matters.
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_initialize();
    });
}
}  // namespace

Result<SqliteConnection> SqliteConnection::open(const std::string& path) {
    initialise_library_once();
    // c_str() would end at the first nul, so "a\0b" would open the file "a".
    if (path.find('\0') != std::string::npos) return Err{"path contains an interior nul byte"};
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message; it is copied before
        // the close frees it. Without a handle, the code alone gives the text.
        std::string cause = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Err{cause};
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return SqliteConnection(db);
}

Result<SqliteConnection> SqliteConnection::open_file(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return Err{"path is not valid Unicode: " + debug_quoted(path_text(path))};
    return open(path.native());
}

SqliteConnection::~SqliteConnection() {
    if (db_) sqlite3_close_v2(db_);
}

Status SqliteConnection::run_batch(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Err{last_error()};
    return Unit{};
}

std::string SqliteConnection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

}  // namespace qv
