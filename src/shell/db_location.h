#pragma once
#include <filesystem>

namespace qv {

// The script database: `data.db` in the `conf` folder found by walking up from
// the executable's folder (five folders at most); the folder is created at the
// place the walk stopped when it is missing there.
std::filesystem::path db_path();

// Prints the line "数据库路径: " with the path in its quoted debug form.
void print_db_path(const std::filesystem::path& path);

// The walk itself, from a given start folder (db_path uses the executable's folder).
std::filesystem::path db_path_from(const std::filesystem::path& start);

}  // namespace qv
