// How fast a stop answers whatever is queued, on the fake server:
//  - while 60 own-browser starts hang in their handshake (48 hold workers,
//    12 wait for one): the stop of the first and of the last task, the main
//    server's stop and the status;
//  - while 500 console calls wait for the main server's replies, and while a
//    tab task's 500 calls wait for the shared server's turn: their stop;
//  - a tab task's stop while the server has not yet made its tab;
//  - a tab task's call hung on the server (an evaluate that never settles):
//    from its task's stop, and from a cancel of its calls, until another tab
//    task's call, which waited for the shared turn, is answered (goal 100 ms);
//  - the window's close with 60 starts pending on servers that outlive their
//    input: from the close until the last process is gone.
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

#include "mcp_bench_support.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/close_cleanup.h"
#include "shell/runtime.h"

using namespace qv;
using namespace qv::bench;

namespace {

constexpr int kStarts = 60;
constexpr int kCalls = 500;

struct Program {
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher{state, runtime, build_command_table()};

    // Asks without waiting, as a page does.
    void ask(const std::string& name, const nlohmann::json& args) {
        dispatcher.call(name, args, [](CommandResult) {});
    }

    // The time until the command answers, in ms.
    double answer_ms(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto begun = Clock::now();
        (void)test::call_command(dispatcher, name, args);
        return micros(Clock::now() - begun) / 1000;
    }
};

nlohmann::json task_args(const std::string& id, const std::string& mode) {
    auto args = test::browser_settings_args();
    args["instanceId"] = id;
    args["browserMode"] = mode;
    return args;
}

nlohmann::json call_args(const std::string& id, const std::string& tool) {
    return {{"instanceId", id}, {"command", nlohmann::json{{"name", tool}}.dump()}};
}

std::size_t processes_below() { return process_descendants(::getpid()).size(); }

void wait_until(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Sixty starts that never finish their handshake, each server a process of its own.
void start_hanging(Program& program) {
    for (int i = 0; i < kStarts; ++i) program.ask("mcp_instance_start", task_args("t" + std::to_string(i), "new-browser"));
    wait_until([] { return processes_below() >= Runtime::kStartWorkers; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every handshake under way
}

void stops_while_starts_hang() {
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"initialize":[{"hold":true}]})"));
    Program program;
    QuietStdout quiet;
    start_hanging(program);
    double first = program.answer_ms("mcp_instance_stop", {{"instanceId", "t0"}});
    double last = program.answer_ms("mcp_instance_stop", {{"instanceId", "t59"}});
    double main = program.answer_ms("stop_mcp_server");
    double status = program.answer_ms("mcp_server_status");
    close_request_cleanup(program.state);
    figure("%d hanging starts: stop of the first task %.2f ms, of the last (queued) %.2f ms, "
           "main stop %.2f ms, status %.2f ms\n",
           kStarts, first, last, main, status);
}

void stops_while_calls_wait() {
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"wait":[{"hold":true}],"slow":[{"sleep_ms":300},{"default":true}]})"));
    Program program;
    QuietStdout quiet;
    (void)test::call_command(program.dispatcher, "start_mcp_server", test::browser_settings_args());
    for (int i = 0; i < kCalls; ++i) program.ask("execute_mcp_command", {{"command", R"({"name":"wait"})"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double main = program.answer_ms("stop_mcp_server");

    for (const char* id : {"other", "x"}) (void)test::call_command(program.dispatcher, "mcp_instance_start", task_args(id, "new-tab"));
    program.ask("mcp_instance_execute", call_args("other", "slow"));
    for (int i = 0; i < kCalls; ++i) program.ask("mcp_instance_execute", call_args("x", "slow"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double tab = program.answer_ms("mcp_instance_stop", {{"instanceId", "x"}});
    close_request_cleanup(program.state);
    figure("%d waiting calls: main stop %.2f ms; tab task stop %.2f ms "
           "(its calls queued behind another task's 300 ms call)\n",
           kCalls, main, tab);
}

void stop_while_tab_is_made() {
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"browser_tabs:new":[{"hold":true}]})"));
    Program program;
    QuietStdout quiet;
    program.ask("mcp_instance_start", task_args("x", "new-tab"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the shared server runs; the new tab is asked
    double tab = program.answer_ms("mcp_instance_stop", {{"instanceId", "x"}});
    close_request_cleanup(program.state);
    figure("tab task stop while its tab is made %.2f ms\n", tab);
}

// Another tab task's call waits behind `hung`'s evaluate, which never
// settles; the time from `command` on `hung` until that call is answered, in ms.
double turn_freed_ms(Program& program, const std::string& hung, const char* command) {
    nlohmann::json never = {{"name", "browser_evaluate"}, {"arguments", {{"function", "() => new Promise(() => {})"}}}};
    program.ask("mcp_instance_execute", {{"instanceId", hung}, {"command", never.dump()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the evaluate is on the server
    std::promise<void> answered;
    auto other = answered.get_future();
    program.dispatcher.call("mcp_instance_execute", call_args("other", "echo"), [&](CommandResult) { answered.set_value(); });
    auto turn = program.state.instance_locks.lock_anyway()->at(kSharedServerKey);
    wait_until([&] { return turn->waiting() == 1; });
    auto begun = Clock::now();
    program.ask(command, {{"instanceId", hung}});
    other.wait();
    return micros(Clock::now() - begun) / 1000;
}

void turn_after_a_hung_call() {
    constexpr int kRounds = 20;
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"browser_evaluate":[{"hold":true}]})"));
    Program program;
    QuietStdout quiet;
    for (const char* id : {"other", "cancelled"}) (void)test::call_command(program.dispatcher, "mcp_instance_start", task_args(id, "new-tab"));
    std::vector<double> stopped, cancelled;
    for (int i = 0; i < kRounds; ++i) {
        auto id = "stopped" + std::to_string(i);
        (void)test::call_command(program.dispatcher, "mcp_instance_start", task_args(id, "new-tab"));
        stopped.push_back(turn_freed_ms(program, id, "mcp_instance_stop"));
        cancelled.push_back(turn_freed_ms(program, "cancelled", "mcp_instance_cancel"));
    }
    close_request_cleanup(program.state);
    figure("tab task's call hung on the server, another task's call answered after its stop: "
           "median %.2f ms, max %.2f ms; after a cancel: median %.2f ms, max %.2f ms (%d rounds; goal 100 ms)\n",
           median(stopped), percentile(stopped, 1), median(cancelled), percentile(cancelled, 1), kRounds);
}

void close_with_starts_pending() {
    UnloggedFakeMcp fake(nlohmann::json::parse(R"({"@start":[{"stubborn":true}],"initialize":[{"hold":true}]})"));
    Program program;
    QuietStdout quiet;
    start_hanging(program);
    auto begun = Clock::now();
    close_request_cleanup(program.state);
    double returned = micros(Clock::now() - begun) / 1000;
    wait_until([] { return processes_below() == 0; });
    double gone = micros(Clock::now() - begun) / 1000;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    figure("close with %d starts pending: returned %.2f ms, last process gone %.2f ms, "
           "processes 1 s later %zu\n",
           kStarts, returned, gone, processes_below());
}

}  // namespace

int main() {
    stops_while_starts_hang();
    stops_while_calls_wait();
    stop_while_tab_is_made();
    turn_after_a_hung_call();
    close_with_starts_pending();
}
