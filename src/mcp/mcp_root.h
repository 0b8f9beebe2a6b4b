#pragma once
// Where a server start finds its MCP root: the folder holding a local
// `playwright-mcp-main` checkout, else the folder that holds the `conf`
// folder of the script database.
#include <filesystem>

namespace qv {

struct McpRoot {
    std::filesystem::path root;
    std::filesystem::path program_dir;
};

// Tests the program folder and its four nearest ancestors, nearest first,
// for a `playwright-mcp-main` folder; `fallback` when none has one.
std::filesystem::path find_mcp_root_from(const std::filesystem::path& program_dir,
                                         const std::filesystem::path& fallback);

// The root for the running program.
McpRoot find_mcp_root();

// The local checkout's server folder under a root.
std::filesystem::path local_mcp_dir(const std::filesystem::path& root);

// Where the server runs: the local checkout's folder when it exists (logged
// as "使用本地MCP路径: {}"), else the root ("本地MCP路径不存在, 使用项目根目录: {}"),
// or the program folder when the root is no folder.
std::filesystem::path choose_working_dir(const McpRoot& found);

}  // namespace qv
