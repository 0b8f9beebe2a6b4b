// The window's close with many servers running: from close_request_cleanup
// until it returns and until the last process of every server's tree is gone
// (fake servers, each with a child and a grandchild: three processes a tree).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "mcp/server_start.h"
#include "mcp_bench_support.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/close_cleanup.h"

using namespace qv;
using namespace qv::bench;

namespace {

// Starts `count` servers side by side and lists them as agent instances.
bool start_servers(AppState& state, int count) {
    std::vector<std::thread> starters;
    std::atomic<bool> all_started = true;
    for (int i = 0; i < count; ++i)
        starters.emplace_back([&state, &all_started, key = "t" + std::to_string(i)] {
            PendingStart pending;
            auto handle = start_mcp_process(key, BrowserSettings{}, pending);
            if (!handle) {
                all_started = false;
                return;
            }
            state.instances.lock_anyway()->emplace(key, std::move(handle).value());
        });
    for (auto& starter : starters) starter.join();
    return all_started;
}

// The program's log lines are muted throughout: the servers' threads write them after a start returns too.
void time_closes(int servers, int runs) {
    std::vector<double> returned, gone;
    for (int run = 0; run < runs; ++run) {
        AppState state;
        QuietStdout quiet;
        if (!start_servers(state, servers)) {
            close_request_cleanup(state);
            figure("%d servers: the servers could not be started\n", servers);
            return;
        }
        auto tree = process_descendants(::getpid());
        auto begun = Clock::now();
        close_request_cleanup(state);
        returned.push_back(micros(Clock::now() - begun));
        while (std::any_of(tree.begin(), tree.end(), process_running)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        gone.push_back(micros(Clock::now() - begun));
    }
    figure("%d servers of 3-process trees (%d closes): close returned median %.2f ms, last process gone median "
           "%.2f ms (max %.2f ms)\n",
           servers, runs, median(returned) / 1000, median(gone) / 1000, percentile(gone, 1.0) / 1000);
}

}  // namespace

int main() {
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"@start":[{"spawn_tree":true}]})"));
    figure("goal: the last process gone within 1000 ms with 80 servers\n");
    for (int servers : {40, 80}) time_closes(servers, 5);
}
