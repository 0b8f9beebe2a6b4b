#pragma once
// One prepared SQLite statement, owned. Values are always bound as parameters;
// columns are read strictly by their stored kind.
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/result.h"
#include "shell/sqlite_connection.h"

namespace qv {

inline constexpr const char* kNoRowsText = "Query returned no rows";

using SqlValue = std::variant<std::int64_t, std::string_view>;

class SqliteStatement {
public:
    static Result<SqliteStatement> prepare(SqliteConnection& db, std::string_view sql);

    SqliteStatement(SqliteStatement&& other) noexcept
        : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    ~SqliteStatement();

    // Binds ?1, ?2, ... in order.
    Status bind(std::initializer_list<SqlValue> values);

    // True when a row is ready to read, false when the statement is done.
    Result<bool> step();
    // Steps onto the first row; none is the error "Query returned no rows".
    Status first_row();
    // Steps to the end (writing statements).
    Status run();

    // Strict readers of the current row: a null or a value of another kind is an
    // error, and so is text that is not valid UTF-8.
    Result<std::int64_t> integer(int column) const;
    Result<std::string> text(int column) const;

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    Err last_error() const { return Err{sqlite3_errmsg(db_)}; }
    std::string column_label(int column) const;
    Err wrong_kind(int column) const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

// Reads the columns of one row in order, stopping at the first that fails:
// later reads give empty values and the first error is kept.
class RowReader {
public:
    explicit RowReader(const SqliteStatement& row) : row_(row) {}

    std::int64_t integer();
    bool flag();  // an integer: 0 is false, any other value true
    std::string text();

    // The values read, or the first failure.
    template <class T>
    Result<T> finish(T value) const {
        if (!error_.empty()) return Err{error_};
        return value;
    }

private:
    template <class T>
    T take(Result<T> read) {
        if (!error_.empty()) return T{};
        if (!read) {
            error_ = read.error();
            return T{};
        }
        return std::move(read).value();
    }

    const SqliteStatement& row_;
    int next_ = 0;
    std::string error_;
};

}  // namespace qv
