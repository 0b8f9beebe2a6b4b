/*
 * Compiles one SQL statement, binds its parameters, steps through it and reads columns without
 * SQLite's type conversions. first_row and run are built on step, and their errors travel as text
 * in a Result. A column can be read only while step has a row ready. RowReader sits on top and
 * walks one row from left to right, keeping a field's default where a read fails.
 */
#include "shell/sqlite_statement.h"

#include "platform/paths.h"

namespace qv {

namespace {
const char* kind_name(int kind) {
    switch (kind) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}
}  // namespace

Result<SqliteStatement> SqliteStatement::prepare(SqliteConnection& db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so the view needs no closing nul. Only the first statement in the text
    // is compiled; what follows it is ignored.
    if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Err{db.last_error()};
    }
    return SqliteStatement(db.get(), statement);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

Status SqliteStatement::bind(std::initializer_list<SqlValue> values) {
    // Parameters count from 1, while the columns read below count from 0.
    int index = 1;
    for (const SqlValue& value : values) {
        // SQLITE_TRANSIENT has SQLite copy the text, so the viewed strings need to live only until
        // this call returns.
        int rc = std::holds_alternative<std::int64_t>(value)
                     ? sqlite3_bind_int64(statement_, index, std::get<std::int64_t>(value))
                     : sqlite3_bind_text64(statement_, index, std::get<std::string_view>(value).data(),
                                           std::get<std::string_view>(value).size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        // One value too many ends here with a range error. Too few pass unnoticed, and the
        // parameters left over read as NULL.
        if (rc != SQLITE_OK) return last_error();
        ++index;
    }
    return Unit{};
}

Result<bool> SqliteStatement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return last_error();
}

Status SqliteStatement::first_row() {
    auto stepped = step();
    if (!stepped) return Err{stepped.error()};
    if (!stepped.value()) return Err{kNoRowsText};
    return Unit{};
}

Status SqliteStatement::run() {
    for (;;) {
        auto stepped = step();
        if (!stepped) return Err{stepped.error()};
        if (!stepped.value()) return Unit{};
    }
}

std::string SqliteStatement::column_label(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return "index: " + std::to_string(column) + ", name: " + lossy_utf8(name ? name : "?");
}

Err SqliteStatement::wrong_kind(int column) const {
    return Err{std::string("Invalid column type ") + kind_name(sqlite3_column_type(statement_, column)) + " at " +
               column_label(column)};
}

Result<std::int64_t> SqliteStatement::integer(int column) const {
    // Checked before reading, because SQLite would otherwise convert: the text "12" would come
    // back as 12 and a NULL as 0.
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return wrong_kind(column);
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

Result<std::string> SqliteStatement::text(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return wrong_kind(column);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The byte count is asked after the text, once the value is in UTF-8 form, and keeps text with
    // a nul inside whole.
    std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    if (!is_valid_utf8(value)) return Err{"Invalid UTF-8 text at " + column_label(column)};
    return value;
}

// The position advances even when the read fails, so one bad value does not shift the rest: if
// column 1 is broken, the next read still takes column 2.
void RowReader::read(std::int64_t& field) { keep_if_read(field, row_.integer(next_++)); }

void RowReader::read(bool& field) {
    auto value = row_.integer(next_++);
    if (value) field = value.value() != 0;
}

void RowReader::read(std::string& field) { keep_if_read(field, row_.text(next_++)); }

}  // namespace qv
