#pragma once
// A write transaction taken at once: from its BEGIN IMMEDIATE no other
// connection to the file, in this program or another, writes until it ends,
// so a check and the write it decides are one step.
#include <utility>

#include "shell/result.h"
#include "shell/sqlite_connection.h"

namespace qv {

class WriteTransaction {
public:
    // Waits for other writers as the connection's busy timeout allows.
    static Result<WriteTransaction> begin(SqliteConnection& db);

    WriteTransaction(WriteTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    // Rolls back what was not committed.
    ~WriteTransaction();

    Status commit();

private:
    explicit WriteTransaction(SqliteConnection& db) : db_(&db) {}
    SqliteConnection* db_;  // none once committed or moved from
};

}  // namespace qv
