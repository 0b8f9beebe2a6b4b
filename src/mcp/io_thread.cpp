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
        : child_(std::move(child)), inbox_(std::move(inbox)) {
        // Else a write to a server that reads no more could wait with no way
        // out; on a pipe of ours this does not fail.
        (void)set_nonblocking(child_.stdin_pipe.get());
    }

    void run() {
        for (;;) {
            auto item = inbox_->next();
            if (auto* command = std::get_if<WorkerCommand>(&item)) {
                if (auto* shutdown = std::get_if<Shutdown>(command)) return shut_down(*shutdown);
                if (!write_request(std::get<Request>(*command))) return end(kProcessClosedText);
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
        end(kServerStoppedText);
        shutdown.reply.send(kServerStoppedAck);
    }

    void output_ended() {
        log_line("MCP: stdout 线程已结束");
        end(kProcessClosedText);
    }

    // Every request not answered yet, written or still queued, fails with
    // `reason` (callers learn it now, not once the tree has ended); sends
    // from now on fail with the closed-channel text. Then the process tree
    // ends, and Shutdowns that were still queued are acknowledged.
    void end(const std::string& reason) {
        auto shutdowns = inbox_->close(reason);
        pending_.fail_all(reason);
        kill_process_tree(static_cast<std::uint32_t>(child_.pid));
        wait_for_exit(child_.pid);
        for (auto& shutdown : shutdowns) shutdown.reply.send(kServerStoppedAck);
    }

    // False when the server takes no input any more. Once a Shutdown waits,
    // nothing more is written: the request waits for the Shutdown's text
    // with those written before it.
    bool write_request(Request& request) {
        std::optional<std::uint64_t> id;
        if (request.reply) id = pending_.next_id();  // spent even when the write fails
        auto line = request_line(id, request.method, request.params);
        if (!line) {
            tell(request, line.error());
            return true;
        }
        log_line("MCP发送: " + line.value());
        line.value().push_back('\n');
        if (!shutdown_waits_) {
            auto written = write_all_unless(child_.stdin_pipe.get(), line.value(), inbox_->shutdown_signal());
            if (!written) {
                log_error_line("写入stdin失败: " + written.error());
                tell(request, std::string("发送命令失败: ") + kProcessClosedText);
                return false;
            }
            shutdown_waits_ = !written.value();
        }
        if (!request.reply) return forget_if_called_off(request);
        if (request.on_written) request.on_written(*id);
        pending_.add(*id, std::move(*request.reply));
        return true;
    }

    // A request called off on the server gets no reply from it.
    bool forget_if_called_off(const Request& request) {
        if (request.method != "notifications/cancelled") return true;
        if (auto id = request.params.find("requestId"); id != request.params.end() && id->is_number_unsigned())
            pending_.called_off(id->get<std::uint64_t>());
        return true;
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
    bool shutdown_waits_ = false;
};

}  // namespace

void mcp_io_thread(ChildProcess child, std::shared_ptr<ServerInbox> inbox) {
    if (!child.stdin_pipe) {
        log_error_line("MCP: stdin不可用");
        (void)inbox->close(kProcessClosedText);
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
