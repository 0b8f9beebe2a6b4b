#pragma once
// Which browser the MCP server drives on this machine, and how.
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct BrowserFacts {
    bool chrome_installed = false;         // Google Chrome at its standard place
    bool executable_path_chosen = false;   // the user set PLAYWRIGHT_MCP_EXECUTABLE_PATH
    std::optional<std::string> chromium;   // the first Chromium-family browser found
    bool running_as_root = false;
};

// Looks at this machine and environment now.
BrowserFacts detect_browser_facts();

// Server arguments that follow from the facts: "--executable-path" and the
// browser found when the server's default (Google Chrome) is missing and the
// user chose none; "--no-sandbox" for root, which Chromium refuses to run
// sandboxed.
std::vector<std::string> browser_arguments(const BrowserFacts& facts);

}  // namespace qv
