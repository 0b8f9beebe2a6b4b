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
                if (auto* shutdown = std::get_if<Shutdown>(command)) return shut_down(*shutdown);
                write_request(std::get<Request>(*command));
            } else if (auto& line = std::get<ServerInbox::OutputLine>(item).text; line == kEndMark) {
                return output_ended();
            } else {
                take_line(line);
            }
        }
    }

private:
    void shut_down(Shutdown& shutdown) {
        log_line("MCP: 正在关闭...");
        stop_serving(kServerStoppedText);  // callers learn it now, not once the tree has ended
        end_child();
        shutdown.reply.send(kServerStoppedAck);
    }

    void output_ended() {
        log_line("MCP: stdout 线程已结束");
        stop_serving(kProcessClosedText);
        end_child();
    }

    // Every request not answered yet, written or still queued, fails with
    // `reason`; sends from now on fail with the closed-channel text.
    void stop_serving(const std::string& reason) {
        inbox_->close(reason);
        pending_.fail_all(reason);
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

    void take_line(const std::string& line) {
        auto message = trim_unicode_space(line);
        if (message.empty()) return;
        log_line("MCP收到: " + std::string(message));
        pending_.route(message);
    }

    ChildProcess child_;
    std::shared_ptr<ServerInbox> inbox_;
    PendingRequests pending_;
};

}  // namespace

void mcp_io_thread(ChildProcess child, std::shared_ptr<ServerInbox> inbox) {
    if (!child.stdin_pipe) {
        log_error_line("MCP: stdin不可用");
        inbox->close(kProcessClosedText);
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
