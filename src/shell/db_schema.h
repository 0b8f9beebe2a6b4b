#pragma once
#include "shell/app_state.h"
#include "shell/result.h"
#include "shell/sqlite_connection.h"

namespace qv {

// Creates table `scripts` when missing and adds the columns of older releases.
Status init_db(SqliteConnection& db);

using DbLock = Guarded<std::optional<SqliteConnection>>::Lock;

// The held `db` lock, or "锁获取失败: " with the broken-mark text (already released).
Result<DbLock> lock_db(AppState& state);

}  // namespace qv
