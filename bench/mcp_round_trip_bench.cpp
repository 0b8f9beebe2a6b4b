// Round trip of one tool call through the whole backend path (dispatcher,
// handle, I/O thread, child, reader, back) against the fake server.
#include <future>

#include "mcp_bench_support.h"
#include "shell/app_state.h"
#include "shell/runtime.h"

using namespace qv;
using namespace qv::bench;

int main() {
    UnloggedFakeMcp fake;
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher(state, runtime, build_command_table());
    const nlohmann::json echo = {{"command", R"({"name":"echo","arguments":{"n":1}})"}};
    std::vector<double> sequential, concurrent_calls, rounds;
    {
        QuietStdout quiet;
        if (!test::call_command(dispatcher, "start_mcp_server", test::browser_settings_args()).ok()) return 1;
        for (int i = 0; i < 200; ++i) test::call_command(dispatcher, "execute_mcp_command", echo);  // warm up
        for (int i = 0; i < 10000; ++i) {
            auto begun = Clock::now();
            test::call_command(dispatcher, "execute_mcp_command", echo);
            sequential.push_back(micros(Clock::now() - begun));
        }
        for (int round = 0; round < 100; ++round) {
            std::vector<std::future<double>> calls;
            auto begun = Clock::now();
            for (int i = 0; i < 64; ++i)
                calls.push_back(std::async(std::launch::async, [&] {
                    auto start = Clock::now();
                    test::call_command(dispatcher, "execute_mcp_command", echo);
                    return micros(Clock::now() - start);
                }));
            for (auto& c : calls) concurrent_calls.push_back(c.get());
            rounds.push_back(micros(Clock::now() - begun));
        }
        test::call_command(dispatcher, "stop_mcp_server");
    }
    figure("fake-server round trip, 10000 sequential calls: median %.1f us, p99 %.1f us\n", median(sequential),
           percentile(sequential, 0.99));
    figure("64 calls in flight (100 rounds): per call median %.1f us, p99 %.1f us; per round median %.1f us "
           "(%.0f calls/s)\n",
           median(concurrent_calls), percentile(concurrent_calls, 0.99), median(rounds), 64e6 / median(rounds));
}
