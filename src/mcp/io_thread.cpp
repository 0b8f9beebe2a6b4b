#include "mcp/io_thread.h"

#include <system_error>
#include <thread>

#include "mcp/json_rpc.h"
#include "mcp/output_readers.h"
#include "mcp/pending_requests.h"
#include "mcp/unicode_trim.h"
#include "platform/log_line.h"
#include "platform/pipe_io.h"

namespace qv {

namespace {

class IoLoop {
public:
    IoLoop(ChildProcess child, std::shared_ptr<ServerInbox> inbox)
        : child_(std::move(child)), inbox_(std::move(inbox)) {}

    void run() {
        for (;;) {
            auto item = inbox_->next();
            if (auto* command = std::get_if<WorkerCommand>(&item)) {
                if (auto* shutdown = std::get_if<Shutdown>(command)) {
                    shut_down(*shutdown);
                    return;
                }
                write_request(std::get<Request>(*command));
            } else if (!take_line(std::get<ServerInbox::OutputLine>(item).text)) {
                return;
            }
        }
    }

    // Later sends fail and queued commands are dropped; the requests still
    // waiting in pending_ are dropped right after, so their callers stop waiting.
    ~IoLoop() { inbox_->close(); }

private:
    void shut_down(Shutdown& shutdown) {
        log_line("MCP: 正在关闭...");
        end_child();
        shutdown.reply.send("MCP服务器已停止");
    }

    void end_child() {
        kill_process_tree(static_cast<std::uint32_t>(child_.pid));
        wait_for_exit(child_.pid);
    }

    void write_request(Request& request) {
        std::optional<std::uint64_t> id;
        if (request.reply) id = pending_.next_id();  // spent even when the write fails
        auto line = request_line(id, request.method, request.params);
        if (!line) return tell(request, line.error());
        log_line("MCP发送: " + line.value());
        line.value().push_back('\n');
        if (auto written = write_all(child_.stdin_pipe.get(), line.value()); !written)
            return tell(request, "写入stdin失败: " + written.error());
        if (request.reply) pending_.add(*id, std::move(*request.reply));
    }

    static void tell(Request& request, std::string failure) {
        if (request.reply) request.reply->send(Err{std::move(failure)});
    }

    // False when the output has ended.
    bool take_line(const std::string& line) {
        if (line == kEndMark) {
            log_line("MCP: stdout 线程已结束");
            pending_.fail_all("MCP进程已关闭");
            end_child();
            return false;
        }
        auto message = trim_unicode_space(line);
        if (message.empty()) return true;
        log_line("MCP收到: " + std::string(message));
        pending_.route(message);
        return true;
    }

    ChildProcess child_;
    std::shared_ptr<ServerInbox> inbox_;
    PendingRequests pending_;
};

}  // namespace

void mcp_io_thread(ChildProcess child, std::shared_ptr<ServerInbox> inbox) {
    if (!child.stdin_pipe) {
        log_error_line("MCP: stdin不可用");
        inbox->close();
        return;
    }
    if (child.stderr_pipe) {
        try {
            std::thread(mcp_stderr_reader, std::move(child.stderr_pipe)).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the error output goes unread and unlogged.
        }
    }
    IoLoop(std::move(child), std::move(inbox)).run();
}

}  // namespace qv
