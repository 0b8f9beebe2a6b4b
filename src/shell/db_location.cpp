/*
 * Finds the database path by climbing from a start folder to the nearest one holding `conf`,
 * creating that folder if the climb finds none.
 */
#include "shell/db_location.h"

#include <iostream>
#include <system_error>

#include "platform/paths.h"

namespace qv {

std::filesystem::path db_path_from(const std::filesystem::path& start) {
    std::filesystem::path candidate = start;
    std::error_code error;
    // After five misses `candidate` is five levels above the start: /a/b/c/d/e/f ends at /a. At
    // the root the parent is the root itself, so short paths stay there.
    for (int test = 0; test < 5; ++test) {
        if (std::filesystem::is_directory(candidate / "conf", error)) break;
        candidate = candidate.parent_path();
    }
    if (!std::filesystem::is_directory(candidate / "conf", error))
        std::filesystem::create_directories(candidate / "conf", error);  // a failure shows when opening
    return candidate / "conf" / "data.db";
}

void print_db_path(const std::filesystem::path& path) {
    std::cout << "数据库路径: " << debug_quoted(path_text(path)) << "\n" << std::flush;
}

std::filesystem::path db_path() { return db_path_from(executable_dir()); }

}  // namespace qv
