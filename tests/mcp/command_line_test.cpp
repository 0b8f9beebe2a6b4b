/*
 * Checks the command that starts the server, first the browser arguments alone and then the whole
 * line. Both tests walk a table of cases whose browser facts come from one small builder, and they
 * compare argument lists as a whole, so order counts as much as content. In the second test the
 * expected lists share one base, to which a case adds its own tail.
 */
#include "mcp/server_command_line.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

BrowserFacts facts(bool chrome, bool chosen, const char* chromium, bool root) {
    BrowserFacts f;
    f.chrome_installed = chrome;
    f.executable_path_chosen = chosen;
    // A null pointer leaves the field as BrowserFacts starts it, which is how a case says that no
    // Chromium was found.
    if (chromium) f.chromium = chromium;
    f.running_as_root = root;
    return f;
}

TEST(BrowserArguments, PickAChromiumWhenChromeIsMissingAndDropTheSandboxForRoot) {
    struct Case {
        const char* what;
        BrowserFacts facts;
        std::vector<std::string> expect;
    };
    // The path is expected only where Chrome is missing, the user chose nothing and a Chromium was
    // found. In the root cases --no-sandbox comes last, after the path if there is one.
    const Case cases[] = {
        {"chrome installed, normal user", facts(true, false, "/usr/bin/chromium", false), {}},
        {"chrome installed, root", facts(true, false, nullptr, true), {"--no-sandbox"}},
        {"no chrome, chromium found", facts(false, false, "/usr/bin/chromium", false),
         {"--executable-path", "/usr/bin/chromium"}},
        {"no chrome, chromium found, root", facts(false, false, "/usr/bin/chromium", true),
         {"--executable-path", "/usr/bin/chromium", "--no-sandbox"}},
        {"user chose the browser", facts(false, true, "/usr/bin/chromium", false), {}},
        {"nothing found", facts(false, false, nullptr, false), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_arguments(c.facts), c.expect) << c.what;
}

TEST(ServerCommandLine, RunsNpxWithTheProfileTheConfigAndTheUserAgent) {
    BrowserFacts plain = facts(true, false, nullptr, false);
    struct Case {
        std::string user_agent;
        BrowserFacts facts;
        std::vector<std::string> expect;
    };
    const std::vector<std::string> base = {"--yes", "--prefer-offline", kMcpPackage, "--user-data-dir", "/p/User_Data_x",
                                           "--config", "/r/conf/mcp-config.json"};
    // Works on a copy of the base, so one case cannot change what another expects.
    auto plus = [&](std::vector<std::string> more) {
        auto all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Only an empty user agent is left out. A single space still gives --user-agent with " " as
    // its value, so the text is not trimmed. The last case fixes the order: the user agent goes
    // before the browser arguments.
    const Case cases[] = {
        {"", plain, base},
        {" ", plain, plus({"--user-agent", " "})},
        {"Mozilla/5.0 (X11) 中文", plain, plus({"--user-agent", "Mozilla/5.0 (X11) 中文"})},
        {"UA", facts(false, false, "/usr/bin/chromium", true),
         plus({"--user-agent", "UA", "--executable-path", "/usr/bin/chromium", "--no-sandbox"})},
    };
    for (const auto& c : cases) {
        auto line = server_command_line("/p/User_Data_x", "/r/conf/mcp-config.json", c.user_agent, c.facts);
        EXPECT_EQ(line.program, "npx");
        EXPECT_EQ(line.args, c.expect) << c.user_agent;
    }
}

}  // namespace
}  // namespace qv
