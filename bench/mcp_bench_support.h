#pragma once
// Shared pieces of the MCP benchmarks: figures, a quiet standard output, the
// fake server behind a fake `npx`, and the dispatcher's answers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "shell/dispatcher.h"

namespace qv::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

inline double median(const std::vector<double>& values) { return percentile(values, 0.5); }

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

template <class... A>
void figure(const char* format, A... values) {
    std::fprintf(stderr, format, values...);
    std::fflush(stderr);
}

// A temporary folder with a fake `npx` that runs the fake MCP server, put first on PATH.
inline std::filesystem::path install_fake_npx() {
    char pattern[] = "/tmp/qv-bench-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    std::ofstream(dir / "npx") << "#!/bin/sh\nexec '" << QV_TEST_TOOLS_DIR << "/fake_mcp_server' \"$@\"\n";
    std::filesystem::permissions(dir / "npx", std::filesystem::perms::owner_all);
    std::string path = dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    return dir;
}

inline CommandResult call(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
    std::promise<CommandResult> answered;
    auto future = answered.get_future();
    dispatcher.call(name, args, [&](CommandResult r) { answered.set_value(std::move(r)); });
    return future.get();
}

inline nlohmann::json settings_args(const std::string& launch_args = "") {
    return {{"projectId", ""}, {"proxyServer", ""}, {"launchArgs", launch_args}, {"windowX", -1},
            {"windowY", -1},   {"windowWidth", 0},  {"windowHeight", 0},        {"userAgent", ""}};
}

}  // namespace qv::bench
