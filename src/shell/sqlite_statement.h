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

// Reads the columns of one row in order into fields that hold their
// defaults. A value that does not read (a null, a value of another kind, text
// that is not UTF-8) leaves its field as it was: a row written by hand or by
// an older version still reads, with the defaults where it is broken.
class RowReader {
public:
    explicit RowReader(const SqliteStatement& row) : row_(row) {}

    void read(std::int64_t& field);
    void read(bool& field);  // an integer: 0 is false, any other value true
    void read(std::string& field);

private:
    template <class T>
    void keep_if_read(T& field, Result<T> value) {
        if (value) field = std::move(value).value();
    }

    const SqliteStatement& row_;
    int next_ = 0;
};

}  // namespace qv
