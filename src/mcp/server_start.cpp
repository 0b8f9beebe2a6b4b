#include "mcp/server_start.h"

#include <system_error>
#include <thread>

#include "mcp/io_thread.h"
#include "mcp/launch_config.h"
#include "mcp/mcp_root.h"
#include "mcp/output_readers.h"
#include "mcp/request.h"
#include "mcp/server_command_line.h"
#include "mcp/timeouts.h"
#include "platform/log_line.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace qv {

namespace {

constexpr const char* kStartedText = "MCP服务器已启动并初始化完成";
constexpr const char* kInitializeTimeoutText = "MCP初始化超时(60秒)，可能npx正在下载包，请稍后重试";

nlohmann::json initialize_params() {
    nlohmann::json capabilities = nlohmann::json::object();
    for (const char* name : {"devtools", "network", "pdf", "storage", "testing", "vision"}) capabilities[name] = true;
    return {{"protocolVersion", "2024-11-05"},
            {"capabilities", capabilities},
            {"clientInfo", {{"name", "quorvatellix-agent"}, {"version", "1.0.0"}}}};
}

void end_child_now(pid_t pid) {
    kill_process_tree(static_cast<std::uint32_t>(pid));
    wait_for_exit(pid);
}

// Starts the stdout reader, then the I/O thread; the handle reaches the I/O thread.
Result<McpHandle> serve_child(ChildProcess child) {
    auto inbox = std::make_shared<ServerInbox>();
    pid_t pid = child.pid;
    try {
        std::thread(mcp_stdout_reader, std::move(child.stdout_pipe), inbox).detach();
        std::thread(mcp_io_thread, std::move(child), inbox).detach();
    } catch (const std::system_error& failed) {
        end_child_now(pid);
        return Err{std::string("启动MCP服务器失败: ") + failed.what()};
    }
    return McpHandle{CommandSender(inbox)};
}

// The initialize request, its reply, then the initialized notification.
Status initialize(const McpHandle& handle) {
    log_line("MCP: 发送initialize请求...");
    auto reply = send_request(handle.sender, "initialize", initialize_params());
    if (!reply) return Err{"发送initialize失败: " + reply.error()};
    auto answer = reply.value().wait_for(kInitializeTimeout);
    if (!answer) return Err{kInitializeTimeoutText};
    if (!answer->ok()) return Err{"MCP初始化失败: " + answer->error()};
    log_line("MCP: initialize成功: " + answer->value().dump());
    if (auto sent = send_notification(handle.sender, "notifications/initialized", nlohmann::json::object()); !sent)
        return Err{"发送initialized通知失败: " + sent.error()};
    return Unit{};
}

// Both kinds of start; `key` is set for a keyed server.
Result<McpHandle> launch_server(const BrowserSettings& settings, const std::string* key, PendingStart& pending) {
    auto profile_id = profile_id_of(settings, key ? *key : kMainProfileId);
    if (!profile_id) return Err{profile_id.error()};  // before anything is written or started
    auto found = find_mcp_root();
    auto config = write_mcp_config(found.root, settings, pending);
    if (!config) return Err{config.error()};

    auto profile = user_data_dir(profile_id.value());
    std::error_code ignored;
    std::filesystem::create_directories(profile, ignored);
    auto profile_text = path_text(profile);
    if (key) log_line("MCP实例 " + *key + " 项目ID " + profile_id.value() + " 用户数据目录: " + profile_text);

    auto working_dir = choose_working_dir(found);
    if (!key) log_line("工作目录: " + path_text(working_dir));

    if (pending.called_off()) return Err{kStartStoppedText};  // no child yet: nothing to end
    auto command = server_command_line(profile_text, config.value().path, settings.user_agent,
                                       detect_browser_facts());
    auto child = spawn_piped(command.program, command.args, working_dir);
    if (!child) return Err{"启动MCP服务器失败: " + child.error()};
    auto handle = serve_child(std::move(child).value());
    if (!handle) return handle;
    if (!pending.attach(handle.value().sender)) {
        (void)request_shutdown(handle.value().sender, kShutdownTimeout);
        return Err{kStartStoppedText};
    }

    auto ready = initialize(handle.value());
    config.value().lock.release();  // the server has read its configuration, or is gone
    // Called off meanwhile: whoever called it off shuts the server down.
    if (pending.called_off()) return Err{kStartStoppedText};
    if (!ready) {
        // Leave no server or browser behind; the outcome changes nothing.
        (void)request_shutdown(handle.value().sender, kShutdownTimeout);
        return Err{ready.error()};
    }
    return handle;
}

}  // namespace

Result<McpHandle> start_mcp_process(const std::string& key, const BrowserSettings& settings, PendingStart& pending) {
    return launch_server(settings, &key, pending);
}

namespace {
// The slot's server, when it still runs; a dead one's handle is dropped so that a start replaces it.
Result<bool> main_server_runs(AppState& state) {
    auto slot = state.mcp_server.lock();
    if (!slot) return Err{lock_failure_text(slot.error())};
    auto& held = *slot.value();
    if (held && held->sender.closed()) held.reset();
    return held.has_value();
}
}  // namespace

CommandResult start_mcp_server(AppState& state, const BrowserSettings& settings, PendingStart& pending) {
    if (!pending.begin()) return failure(kStartStoppedText);
    // Refused also while a server runs, so that an id is never taken at one time and refused at another.
    auto profile = profile_id_of(settings, kMainProfileId);
    if (!profile) return failure(profile.error());
    auto claim = state.profile_claims.take(profile.value(), std::nullopt);
    if (!claim) return failure(claim.error());
    auto turn = state.main_server_turn->wait(pending.token());
    if (!turn) return failure(kStartStoppedText);
    auto runs = main_server_runs(state);
    if (!runs) return failure(runs.error());
    if (runs.value()) return success("MCP服务器已在运行");
    // The slot stays free meanwhile: stops, status and other calls never wait for the handshake.
    auto handle = launch_server(settings, nullptr, pending);
    if (!handle) return failure(handle.error());
    auto slot = state.mcp_server.lock();
    if (!slot) {
        (void)request_shutdown(handle.value().sender, std::chrono::milliseconds(0));
        return failure(lock_failure_text(slot.error()));
    }
    if (!pending.complete()) return failure(kStartStoppedText);  // whoever called it off ends the server
    *slot.value() = std::move(handle).value();
    claim.value().hand_to(slot.value()->value().sender);
    log_line(kStartedText);
    return success(kStartedText);
}

}  // namespace qv
