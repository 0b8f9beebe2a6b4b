/*
 * Builds the argument list in a fixed order: npx's own options, the package, then the server's
 * options. An empty user agent adds nothing, so seven arguments precede the browser's; a set one
 * makes it nine.
 */
#include "mcp/server_command_line.h"

namespace qv {

ServerCommandLine server_command_line(const std::string& profile_dir, const std::string& config_path,
                                      const std::string& user_agent, const BrowserFacts& browser) {
    ServerCommandLine line{"npx",
                           {"--yes", "--prefer-offline", kMcpPackage, "--user-data-dir", profile_dir, "--config",
                            config_path}};
    if (!user_agent.empty()) line.args.insert(line.args.end(), {"--user-agent", user_agent});
    auto extra = browser_arguments(browser);
    line.args.insert(line.args.end(), extra.begin(), extra.end());
    return line;
}

}  // namespace qv
