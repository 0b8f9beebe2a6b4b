// Round trip of one tool call through the whole backend path (dispatcher,
// handle, I/O thread, child, reader, back) against the fake server; and a
// stop and a start of the server asked back to back, against the same two
// asked one after the other's answer.
#include <future>

#include "mcp_bench_support.h"
#include "shell/app_state.h"
#include "shell/runtime.h"

using namespace qv;
using namespace qv::bench;

// Drives one fake server through three timed phases in turn: sequential echo calls, bursts of 64
// concurrent calls, then restarts. Samples are kept in microseconds while standard output is
// muted, and the figures are printed once the server has been stopped. Each phase relies on the
// one before leaving the server running. A failed start or stop ends the program with 1 and no
// figures, while the results of echo calls are not checked.
int main() {
    UnloggedFakeMcp fake;
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher(state, runtime, build_command_table());
    const nlohmann::json echo = {{"command", R"({"name":"echo","arguments":{"n":1}})"}};
    const nlohmann::json settings = test::browser_settings_args();
    std::vector<double> sequential, concurrent_calls, rounds, back_to_back, one_after_the_other;
    {
        QuietStdout quiet;
        if (!test::call_command(dispatcher, "start_mcp_server", settings).ok()) return 1;
        for (int i = 0; i < 200; ++i) test::call_command(dispatcher, "execute_mcp_command", echo);  // warm up
        for (int i = 0; i < 10000; ++i) {
            auto begun = Clock::now();
            test::call_command(dispatcher, "execute_mcp_command", echo);
            sequential.push_back(micros(Clock::now() - begun));
        }
        for (int round = 0; round < 100; ++round) {
            std::vector<std::future<double>> calls;
            auto begun = Clock::now();
            // std::launch::async gives every call its own thread; a deferred call would run only
            // inside get(), one after another, and nothing would be in flight together.
            for (int i = 0; i < 64; ++i)
                calls.push_back(std::async(std::launch::async, [&] {
                    // This clock starts inside the thread, so the per-call figure leaves out
                    // thread creation, which the round's figure includes.
                    auto start = Clock::now();
                    test::call_command(dispatcher, "execute_mcp_command", echo);
                    return micros(Clock::now() - start);
                }));
            // Collecting every future here also ends the threads' use of the captured references
            // before the next round.
            for (auto& c : calls) concurrent_calls.push_back(c.get());
            rounds.push_back(micros(Clock::now() - begun));
        }
        for (int round = 0; round < 100; ++round) {
            auto begun = Clock::now();
            auto stop = test::ask_command(dispatcher, "stop_mcp_server");
            // The start is asked while the stop's answer may still be pending; both futures are
            // awaited only afterwards.
            auto start = test::ask_command(dispatcher, "start_mcp_server", settings);
            if (!stop.get().ok() || !start.get().ok()) return 1;
            back_to_back.push_back(micros(Clock::now() - begun));
            // The start just answered left the server running, so this second pair begins from the
            // same state as the first.
            begun = Clock::now();
            if (!test::call_command(dispatcher, "stop_mcp_server").ok()) return 1;
            if (!test::call_command(dispatcher, "start_mcp_server", settings).ok()) return 1;
            one_after_the_other.push_back(micros(Clock::now() - begun));
        }
        test::call_command(dispatcher, "stop_mcp_server");
    }
    figure("fake-server round trip, 10000 sequential calls: median %.1f us, p99 %.1f us\n", median(sequential),
           percentile(sequential, 0.99));
    // A round makes 64 calls in a median time in microseconds, so 64e6 / median is calls per
    // second: 3200 us gives 20000.
    figure("64 calls in flight (100 rounds): per call median %.1f us, p99 %.1f us; per round median %.1f us "
           "(%.0f calls/s)\n",
           median(concurrent_calls), percentile(concurrent_calls, 0.99), median(rounds), 64e6 / median(rounds));
    // With 100 samples, p99 takes index 0.99 * 99 + 0.5 = 98.51, cut to 98: the second largest
    // value, so one outlier does not set it.
    figure("stop and start of a running server (100 rounds), until both are answered: asked back to back median "
           "%.2f ms, p99 %.2f ms; the start asked on the stop's answer median %.2f ms\n",
           median(back_to_back) / 1000, percentile(back_to_back, 0.99) / 1000, median(one_after_the_other) / 1000);
}
