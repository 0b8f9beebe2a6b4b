#include "shell/sqlite_transaction.h"

namespace qv {

Result<WriteTransaction> WriteTransaction::begin(SqliteConnection& db) {
    if (auto begun = db.run_batch("BEGIN IMMEDIATE"); !begun) return Err{begun.error()};
    return WriteTransaction(db);
}

WriteTransaction::~WriteTransaction() {
    // A failed statement may have ended the transaction already: nothing is left to undo then.
    if (db_ && !sqlite3_get_autocommit(db_->get())) (void)db_->run_batch("ROLLBACK");
}

Status WriteTransaction::commit() {
    auto committed = db_->run_batch("COMMIT");
    if (committed) db_ = nullptr;
    return committed;
}

}  // namespace qv
