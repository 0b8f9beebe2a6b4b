#pragma once
// Pieces of the MCP benchmarks: a muted standard output for the program's log
// lines, and the fake server without its event log.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "bench_support.h"
#include "support/browser_settings_args.h"
#include "support/command_call.h"
#include "support/fake_mcp.h"
#include "support/scoped_env.h"

namespace qv::bench {

// Sends the program's log lines to /dev/null while alive; figures go to stderr.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(1)) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

// The fake server behind a fake `npx`, not logging: a file write per request
// would be timed with the backend.
class UnloggedFakeMcp {
public:
    explicit UnloggedFakeMcp(const nlohmann::json& rules = nlohmann::json::object()) : fake_(rules) {}

private:
    test::FakeMcp fake_;
    test::ScopedEnv no_log_{"FAKE_MCP_LOG", std::nullopt};
};

}  // namespace qv::bench
