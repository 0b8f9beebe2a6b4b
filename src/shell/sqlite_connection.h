#pragma once
// One SQLite connection, owned; opened with the program's settings.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>

#include "shell/result.h"

namespace qv {

class SqliteConnection {
public:
    // Read-write, created when missing, URI names, no per-connection mutex
    // (the `db` lock serializes use), extended result codes, 5000 ms busy timeout.
    static Result<SqliteConnection> open(const std::string& path);
    // As open, for a path that must have a UTF-8 form (no lossy stand-in file is opened).
    static Result<SqliteConnection> open_file(const std::filesystem::path& path);

    SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    SqliteConnection& operator=(SqliteConnection&& other) noexcept {
        std::swap(db_, other.db_);
        return *this;
    }
    ~SqliteConnection();

    sqlite3* get() const { return db_; }
    // Runs statements one after another, stopping at the first failure.
    Status run_batch(const char* sql);
    std::string last_error() const;

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

}  // namespace qv
