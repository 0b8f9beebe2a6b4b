#pragma once
// Direct access to a database file, beside the program's own connection:
// for fixtures the commands could never write, and for checking what they stored.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// Runs one or more statements; throws with SQLite's message on failure.
void exec_sql(const std::filesystem::path& db, const std::string& sql);

// Every row of a query, each value as text ("NULL" for null, "<typename>:" prefixed
// when `with_types`), in the query's order.
using Rows = std::vector<std::vector<std::string>>;
Rows query_rows(const std::filesystem::path& db, const std::string& sql, bool with_types = false);

// The table's columns in their physical order.
std::vector<std::string> column_names(const std::filesystem::path& db, const std::string& table = "scripts");

}  // namespace qv::test
