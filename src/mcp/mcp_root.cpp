/*
 * Looks upward from the program's folder for a local checkout and picks the root and working
 * folder from what exists on disk.
 */
#include "mcp/mcp_root.h"

#include <system_error>

#include "platform/log_line.h"
#include "platform/paths.h"
#include "shell/db_location.h"

namespace qv {

namespace {
// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}
}  // namespace

std::filesystem::path find_mcp_root_from(const std::filesystem::path& program_dir,
                                         const std::filesystem::path& fallback) {
    auto candidate = program_dir;
    // From /a/b/c/d/e/f this tests f, e, d, c and b. At the top of the file system parent_path
    // returns the same path, so the remaining rounds only repeat that test.
    for (int test = 0; test < 5; ++test) {
        if (is_folder(candidate / "playwright-mcp-main")) return candidate;
        candidate = candidate.parent_path();
    }
    return fallback;
}

McpRoot find_mcp_root() {
    auto program_dir = executable_dir();
    // Two parents up from the database file: /x/conf/a.db gives /x.
    return {find_mcp_root_from(program_dir, db_path().parent_path().parent_path()), program_dir};
}

std::filesystem::path local_mcp_dir(const std::filesystem::path& root) {
    return root / "playwright-mcp-main" / "packages" / "playwright-mcp";
}

std::filesystem::path choose_working_dir(const McpRoot& found) {
    auto local = local_mcp_dir(found.root);
    if (is_folder(local)) {
        log_line("使用本地MCP路径: " + path_text(local));
        return local;
    }
    log_line("本地MCP路径不存在, 使用项目根目录: " + path_text(found.root));
    return is_folder(found.root) ? found.root : found.program_dir;
}

}  // namespace qv
