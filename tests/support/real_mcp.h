#pragma once
// Pieces of the tests against the real Playwright MCP server (through npx, from
// the warm npm cache) and a real Chromium.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/command_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace qv::test {

// Whether `program` is an executable in one of PATH's folders.
bool on_path(const char* program);

// The Chromium arguments that keep a test browser off the internet
// (tests/fixtures/chromium-quiet-config.json), one per line as the pages send them.
std::string quiet_launch_args();

// Every process of `tree` and every process below this test program end (bounded).
void expect_no_process_left(const std::vector<pid_t>& tree);

// Browser profiles in a temporary LOCALAPPDATA, and npm kept off the network
// (the server's package comes from the cache). A base of the fixture, so that
// it is made before the dispatcher and outlives it.
struct RealMcpEnv {
    TempFolder profiles;
    ScopedEnv local_app_data{"LOCALAPPDATA", profiles.path().string()};
    ScopedEnv offline{"npm_config_offline", "true"};
};

// The program's commands against the real server; skipped where npx is missing.
struct RealMcpFixture : RealMcpEnv, CommandFixture {
    void SetUp() override {
        if (!on_path("npx")) GTEST_SKIP() << "npx is not installed";
    }
};

}  // namespace qv::test
