// Stops and closes while something is blocked: a server that no longer reads
// while two calls fill its input pipe, and a main start waiting for the launch
// configuration file that another program holds. From the stop (or the
// window's close) until it is answered, and until the last process is gone.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "mcp/mcp_root.h"
#include "mcp/server_stop.h"
#include "mcp_bench_support.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/close_cleanup.h"
#include "shell/runtime.h"
#include "support/answer_tally.h"

using namespace qv;
using namespace qv::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 10;

void wait_until_gone(const std::vector<pid_t>& pids) {
    while (std::any_of(pids.begin(), pids.end(), process_running)) std::this_thread::sleep_for(200us);
}

void execute(Dispatcher& dispatcher, const nlohmann::json& call, test::AnswerTally& answers) {
    dispatcher.call("execute_mcp_command", {{"command", call.dump()}}, answers.record());
}

// The stop of a server that reads no more, with its input pipe full.
void time_deaf_stops(Dispatcher& dispatcher, AppState& state) {
    std::vector<double> answered, gone;
    const nlohmann::json big = {{"name", "echo"}, {"arguments", {{"text", std::string(400 * 1024, 'x')}}}};
    for (int run = 0; run < kRuns; ++run) {
        if (!test::call_command(dispatcher, "start_mcp_server", test::browser_settings_args()).ok()) break;
        test::AnswerTally answers;
        execute(dispatcher, {{"name", "deaf"}}, answers);
        std::this_thread::sleep_for(100ms);
        for (int i = 0; i < 2; ++i) execute(dispatcher, big, answers);
        std::this_thread::sleep_for(200ms);
        auto tree = process_descendants(::getpid());
        auto begun = Clock::now();
        stop_mcp_server(state);
        answered.push_back(micros(Clock::now() - begun));
        wait_until_gone(tree);
        gone.push_back(micros(Clock::now() - begun));
        answers.wait_for(3, 10s);
    }
    figure("server that reads no more, input pipe full (%zu stops): stop answered median %.2f ms, last process gone "
           "median %.2f ms (max %.2f ms)\n",
           gone.size(), median(answered) / 1000, median(gone) / 1000, percentile(gone, 1.0) / 1000);
}

// A main start waits for the file that another program holds; `end` ends the wait.
void time_file_waits(Dispatcher& dispatcher, AppState& state, const char* what, const std::function<void()>& end) {
    std::vector<double> ended, start_answered;
    auto folder = find_mcp_root().root / "conf";
    std::filesystem::create_directories(folder);
    auto path = folder / "mcp-config.json";
    for (int run = 0; run < kRuns; ++run) {
        auto holder = spawn_piped("flock", {"-s", path.string(), "-c", "echo held; exec sleep 60"}, {});
        if (!holder) break;
        char said[5] = {};
        (void)read_some(holder.value().stdout_pipe.get(), said, 4);
        auto start = std::async(std::launch::async, [&] {
            return test::call_command(dispatcher, "start_mcp_server", test::browser_settings_args("--bench-waits"));
        });
        std::this_thread::sleep_for(200ms);
        auto begun = Clock::now();
        end();
        ended.push_back(micros(Clock::now() - begun));
        start.wait();
        start_answered.push_back(micros(Clock::now() - begun));
        kill_process_tree(static_cast<std::uint32_t>(holder.value().pid));
        wait_for_exit(holder.value().pid);
        (void)stop_mcp_server(state);
    }
    figure("main start waiting for the configuration file another program holds (%zu runs): %s answered median "
           "%.2f ms (max %.2f ms), start answered median %.2f ms\n",
           ended.size(), what, median(ended) / 1000, percentile(ended, 1.0) / 1000, median(start_answered) / 1000);
}

}  // namespace

int main() {
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher(state, runtime, build_command_table());
    UnloggedFakeMcp fake_server(nlohmann::json::parse(
        R"({"@start":[{"stubborn":true},{"spawn_tree":true}],"deaf":[{"stop_reading":true}]})"));
    {
        QuietStdout quiet;
        time_deaf_stops(dispatcher, state);
    }
    {
        QuietStdout quiet;
        time_file_waits(dispatcher, state, "stop_mcp_server", [&] { (void)stop_mcp_server(state); });
    }
    {
        QuietStdout quiet;
        time_file_waits(dispatcher, state, "the window's close", [&] { close_request_cleanup(state); });
    }
}
