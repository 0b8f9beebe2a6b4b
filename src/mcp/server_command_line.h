#pragma once
// The command that runs the Playwright MCP server: npx, found on PATH, no shell.
#include <string>
#include <vector>

#include "platform/browser_choice.h"

namespace qv {

// The server package and its pinned version, as npx takes it.
inline constexpr const char* kMcpPackage = QV_MCP_PACKAGE;

struct ServerCommandLine {
    std::string program;
    std::vector<std::string> args;
};

// npx --yes --prefer-offline <kMcpPackage> --user-data-dir <dir> --config <file>
// [--user-agent <text>] and the arguments for this machine's browser. With
// the package in npm's cache npx asks no registry, so a start needs no
// network; only a missing package is fetched.
ServerCommandLine server_command_line(const std::string& profile_dir, const std::string& config_path,
                                      const std::string& user_agent, const BrowserFacts& browser);

}  // namespace qv
