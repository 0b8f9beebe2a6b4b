// Stopping a server: from stop_mcp_server until the last process of its tree
// is gone (the fake server with a detached grandchild, and the real server
// with Chromium when npx is there).
#include <unistd.h>

#include <thread>

#include "mcp/server_stop.h"
#include "mcp_bench_support.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/runtime.h"
#include "support/temp_folder.h"

using namespace qv;
using namespace qv::bench;

namespace {

struct StopTimes {
    std::vector<double> answered, gone;
};

// Starts, runs `warm` (to bring up a browser), then times the stop.
void time_stops(Dispatcher& dispatcher, AppState& state, const nlohmann::json& settings, const nlohmann::json* warm,
                int runs, StopTimes& times) {
    for (int run = 0; run < runs; ++run) {
        if (!test::call_command(dispatcher, "start_mcp_server", settings).ok()) return;
        if (warm) test::call_command(dispatcher, "execute_mcp_command", *warm);
        auto tree = process_descendants(::getpid());
        auto begun = Clock::now();
        stop_mcp_server(state);
        times.answered.push_back(micros(Clock::now() - begun));
        while (std::any_of(tree.begin(), tree.end(), process_running)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        times.gone.push_back(micros(Clock::now() - begun));
    }
}

void report_stops(const char* what, const StopTimes& times) {
    figure("%s (%zu stops): stop answered median %.2f ms, last process gone median %.2f ms (max %.2f ms)\n", what,
           times.gone.size(), median(times.answered) / 1000, median(times.gone) / 1000,
           percentile(times.gone, 1.0) / 1000);
}

}  // namespace

int main() {
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher(state, runtime, build_command_table());
    StopTimes fake, real;
    {
        UnloggedFakeMcp fake_server(nlohmann::json::parse(R"({"@start":[{"spawn_tree":true}]})"));
        QuietStdout quiet;
        time_stops(dispatcher, state, test::browser_settings_args(), nullptr, 20, fake);
    }
    report_stops("fake server with a grandchild", fake);

    // The real server (the fake npx is off PATH again), with its profiles in a folder of their own.
    test::TempFolder profiles;
    test::ScopedEnv local_app_data("LOCALAPPDATA", profiles.path().string());
    ::setenv("npm_config_prefer_offline", "true", 1);
    const nlohmann::json warm = {{"command", R"({"name":"browser_evaluate","arguments":{"function":"() => 1"}})"}};
    {
        QuietStdout quiet;
        time_stops(dispatcher, state, test::browser_settings_args("--disable-gpu"), &warm, 5, real);
    }
    if (real.gone.empty())
        figure("real server: could not start (npx, the npm cache or Chromium missing)\n");
    else
        report_stops("real server with Chromium", real);
}
