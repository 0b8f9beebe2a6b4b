// Multi-agent figures on the real Playwright MCP server with Chromium:
//  - N own-browser tasks started at once (N = 1, 2, 4, 8): the time to start
//    them and to bring their browsers up, and the resident memory of all the
//    server trees, against N times a single task's start;
//  - tool-call throughput of four tab tasks on the shared server (their calls
//    take turns by design) against four tasks with servers of their own.
#include <fstream>
#include <thread>

#include "mcp_bench_support.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/close_cleanup.h"
#include "shell/runtime.h"
#include "support/temp_folder.h"

using namespace qv;
using namespace qv::bench;

namespace {

constexpr int kCallsPerTask = 40;

std::string quiet_launch_args() {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/chromium-quiet-config.json");
    std::string lines;
    for (const auto& arg : nlohmann::json::parse(in)["browser"]["launchOptions"]["args"])
        lines += arg.get<std::string>() + "\n";
    return lines;
}

nlohmann::json start_args(const std::string& id, const std::string& mode) {
    auto args = test::browser_settings_args(quiet_launch_args());
    args["instanceId"] = id;
    args["browserMode"] = mode;
    return args;
}

nlohmann::json evaluate(const std::string& id, const std::string& function) {
    nlohmann::json command = {{"name", "browser_evaluate"}, {"arguments", {{"function", function}}}};
    return {{"instanceId", id}, {"command", command.dump()}};
}

// Resident memory of every process below this one, in MiB.
double tree_rss_mib() {
    double kib = 0;
    for (pid_t pid : process_descendants(::getpid())) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) kib += std::stod(line.substr(6));
    }
    return kib / 1024;
}

// Runs `work(i)` for i in [0, n) on n threads at once; the wall time in ms.
template <class Work>
double at_once(int n, Work work) {
    auto begun = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(work, i);
    for (auto& thread : threads) thread.join();
    return micros(Clock::now() - begun) / 1000;
}

void require(const CommandResult& result, const char* what) {
    if (!result.ok()) {
        figure("%s failed: %s\n", what, result.error().c_str());
        std::exit(1);
    }
}

struct Session {
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher{state, runtime, build_command_table()};
    ~Session() { close_request_cleanup(state); }
};

// A single start, as the median of three: the first start of a process also
// warms npx's cache and the disk, which the starts at once then find warm.
double single_start() {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        Session one;
        times.push_back(at_once(1, [&](int) {
            require(test::call_command(one.dispatcher, "mcp_instance_start", start_args("single", "new-browser")), "start");
        }));
    }
    return median(times);
}

void starts_at_once() {
    double single = single_start();
    figure("single own-browser start (median of 3): %.0f ms\n", single);
    figure("%3s %12s %12s %10s %14s %14s\n", "N", "start ms", "N x single", "/ single", "browsers up ms", "RSS MiB");
    for (int n : {1, 2, 4, 8}) {
        Session session;
        auto id = [](int i) { return "task_" + std::to_string(i); };
        double started = at_once(n, [&](int i) {
            require(test::call_command(session.dispatcher, "mcp_instance_start", start_args(id(i), "new-browser")), "start");
        });
        double up = at_once(n, [&](int i) {
            require(test::call_command(session.dispatcher, "mcp_instance_execute", evaluate(id(i), "() => 1")), "first call");
        });
        figure("%3d %12.0f %12.0f %9.2fx %14.0f %14.0f\n", n, started, n * single, started / single, up, tree_rss_mib());
    }
    figure("(goal: 8 starts at once within 2x a single start)\n");
}

double throughput(const std::string& mode) {
    Session session;
    auto id = [](int i) { return "task_" + std::to_string(i); };
    for (int i = 0; i < 4; ++i) require(test::call_command(session.dispatcher, "mcp_instance_start", start_args(id(i), mode)), "start");
    for (int i = 0; i < 4; ++i) require(test::call_command(session.dispatcher, "mcp_instance_execute", evaluate(id(i), "() => 1")), "warm-up");
    double ms = at_once(4, [&](int i) {
        for (int k = 0; k < kCallsPerTask; ++k)
            require(test::call_command(session.dispatcher, "mcp_instance_execute", evaluate(id(i), "() => 6 * 7")), "call");
    });
    return 4 * kCallsPerTask / (ms / 1000);
}

}  // namespace

int main() {
    ::setenv("PLAYWRIGHT_MCP_TIMEOUT_SETTLE", "0", 1);
    test::TempFolder profiles;
    test::ScopedEnv local_app_data("LOCALAPPDATA", profiles.path().string());
    QuietStdout quiet;
    starts_at_once();
    double shared = throughput("new-tab");
    double own = throughput("new-browser");
    figure("tool calls/s, 4 tasks x %d calls: tab tasks on the shared server %.0f, own servers %.0f (ratio %.2f)\n",
           kCallsPerTask, shared, own, own / shared);
}
