// Backend overhead per tool call on the real server: 500 sequential
// browser_evaluate calls through execute_mcp_command, against the same calls
// from a minimal JSON-RPC client on a server started the same way. Both
// servers run with PLAYWRIGHT_MCP_TIMEOUT_SETTLE=0 so the server's own
// settle pause does not hide the difference.
#include <memory>
#include <thread>

#include "mcp/launch_config.h"
#include "mcp/mcp_root.h"
#include "mcp/output_readers.h"
#include "mcp/server_command_line.h"
#include "mcp_bench_support.h"
#include "platform/paths.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/runtime.h"
#include "support/temp_folder.h"

using namespace qv;
using namespace qv::bench;

namespace {

constexpr int kCalls = 500;
constexpr const char* kEvaluate = R"({"arguments":{"function":"() => 6 * 7"},"name":"browser_evaluate"})";

// The smallest client: one request line out, read lines until the reply with its id.
class DirectClient {
public:
    explicit DirectClient(ChildProcess child) : child_(std::move(child)) {}
    ~DirectClient() {
        kill_process_tree(static_cast<std::uint32_t>(child_.pid));
        wait_for_exit(child_.pid);
    }

    bool request(const std::string& method, const std::string& params) {
        auto id = ++counter_;
        std::string line = R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","method":")" + method +
                           R"(","params":)" + params + "}\n";
        if (!write_all(child_.stdin_pipe.get(), line)) return false;
        std::string wanted = R"("id":)" + std::to_string(id) + ",";
        for (;;) {
            auto reply = next_line();
            if (!reply) return false;
            if (reply->find(wanted) != std::string::npos || reply->find(R"("id":)" + std::to_string(id) + "}") != std::string::npos)
                return true;
        }
    }

    bool notify(const std::string& method) {
        return write_all(child_.stdin_pipe.get(), R"({"jsonrpc":"2.0","method":")" + method + R"(","params":{}})" "\n")
            .ok();
    }

private:
    std::optional<std::string> next_line() {
        for (;;) {
            auto feed = pending_.find('\n');
            if (feed != std::string::npos) {
                std::string line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return line;
            }
            char buffer[8192];
            auto got = read_some(child_.stdout_pipe.get(), buffer, sizeof buffer);
            if (!got || got.value() == 0) return std::nullopt;
            pending_.append(buffer, got.value());
        }
    }

    ChildProcess child_;
    std::uint64_t counter_ = 0;
    std::string pending_;
};

// A server started the way the backend starts one, driven by the direct client.
std::unique_ptr<DirectClient> start_direct() {
    BrowserSettings settings;
    settings.launch_args = "--disable-gpu";
    auto found = find_mcp_root();
    PendingStart never_called_off;
    auto config = write_mcp_config(found.root, settings, never_called_off);
    if (!config) return nullptr;
    auto profile = user_data_dir("bench-direct");
    std::filesystem::create_directories(profile);
    auto line = server_command_line(path_text(profile), config.value().path, "", detect_browser_facts());
    auto child = spawn_piped(line.program, line.args, found.root);
    if (!child) return nullptr;
    std::thread(mcp_stderr_reader, std::move(child.value().stderr_pipe)).detach();  // as the backend does
    auto client = std::make_unique<DirectClient>(std::move(child).value());
    // The same initialize as the backend's: the server works differently per
    // declared client capabilities, which would be timed as backend overhead.
    const std::string initialize =
        R"({"capabilities":{"devtools":true,"network":true,"pdf":true,"storage":true,"testing":true,"vision":true},"clientInfo":{"name":"quorvatellix-agent","version":"1.0.0"},"protocolVersion":"2024-11-05"})";
    if (!client->request("initialize", initialize) || !client->notify("notifications/initialized")) return nullptr;
    return client;
}

}  // namespace

int main() {
    ::setenv("PLAYWRIGHT_MCP_TIMEOUT_SETTLE", "0", 1);
    ::setenv("npm_config_prefer_offline", "true", 1);
    test::TempFolder profiles;
    test::ScopedEnv local_app_data("LOCALAPPDATA", profiles.path().string());

    AppState state;
    Runtime runtime;
    Dispatcher dispatcher(state, runtime, build_command_table());
    std::vector<double> backend, client_times;
    bool ok = true;
    {
        QuietStdout quiet;
        auto client = start_direct();
        auto settings = test::browser_settings_args("--disable-gpu");
        settings["projectId"] = "bench-backend";
        ok = client && test::call_command(dispatcher, "start_mcp_server", settings).ok();
        const nlohmann::json args = {{"command", kEvaluate}};
        // Both servers run side by side and take turns, each going first every
        // other time, so drift and the other server's leftover work hit both alike.
        auto through_backend = [&] { return test::call_command(dispatcher, "execute_mcp_command", args).ok(); };
        auto direct = [&] { return client->request("tools/call", kEvaluate); };
        for (int i = -20; ok && i < kCalls; ++i) {  // the first 20 bring the browsers up
            bool backend_first = i % 2 == 0;
            auto begun = Clock::now();
            ok = backend_first ? through_backend() : direct();
            auto middle = Clock::now();
            ok = ok && (backend_first ? direct() : through_backend());
            auto ended = Clock::now();
            if (i < 0) continue;
            backend.push_back(micros(backend_first ? middle - begun : ended - middle));
            client_times.push_back(micros(backend_first ? ended - middle : middle - begun));
        }
        test::call_command(dispatcher, "stop_mcp_server");
    }
    if (!ok) {
        figure("real server could not be started or a call failed (npx, the npm cache or Chromium missing)\n");
        return 1;
    }
    double backend_median = median(backend), client_median = median(client_times);
    figure("browser_evaluate x%d through execute_mcp_command: median %.1f us, p99 %.1f us\n", kCalls, backend_median,
           percentile(backend, 0.99));
    figure("browser_evaluate x%d from a direct JSON-RPC client: median %.1f us, p99 %.1f us\n", kCalls, client_median,
           percentile(client_times, 0.99));
    figure("backend/direct median ratio: %.3f (overhead %.1f us per call)\n", backend_median / client_median,
           backend_median - client_median);
}
