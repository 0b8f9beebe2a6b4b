/*
 * Decides whether a test's outside program can be found, supplies its browser arguments and checks
 * that its processes end.
 */
#include "support/real_mcp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/file_text.h"
#include "support/waiting.h"

namespace qv::test {

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // With PATH "/a::/b" this tries /a, skips the empty entry and tries /b; an unset PATH finds
    // nothing.
    for (std::size_t start = 0; start <= rest.size();) {
        auto colon = rest.find(':', start);
        auto folder = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

std::string quiet_launch_args() {
    auto config =
        nlohmann::json::parse(read_file(std::string(QV_SOURCE_DIR) + "/tests/fixtures/chromium-quiet-config.json"));
    std::string lines;
    for (const auto& arg : config["browser"]["launchOptions"]["args"]) lines += arg.get<std::string>() + "\n";
    return lines;
}

void expect_no_process_left(const std::vector<pid_t>& tree) {
    // Each pid gets its own full wait, so several stuck processes add up their limits.
    for (pid_t pid : tree) EXPECT_TRUE(process_ends(pid)) << pid;
    // Descendants are listed anew on each poll, which also catches processes that `tree` lacks.
    EXPECT_TRUE(eventually([] {
        for (pid_t pid : process_descendants(::getpid()))
            if (process_running(pid)) return false;
        return true;
    }));
}

}  // namespace qv::test
