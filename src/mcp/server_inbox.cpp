/*
 * Joins two queues under one mutex and one condition variable, so that a consumer can sleep until
 * either has something. Producers push and notify; next() keeps arrival order within each queue.
 * close() marks the inbox closed under the same mutex, after which both push functions refuse, and
 * settles the commands still queued.
 */
#include "mcp/server_inbox.h"

#include <sys/eventfd.h>

namespace qv {

// Without an eventfd a write waits for room as it always did.
ServerInbox::ServerInbox() : shutdown_signal_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Status ServerInbox::push_command(WorkerCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Err{closed_reason_};
        // The eventfd's counter is not read back here, so one write leaves the descriptor readable
        // from then on.
        if (std::holds_alternative<Shutdown>(command) && shutdown_signal_) (void)!::eventfd_write(shutdown_signal_.get(), 1);
        commands_.push_back(std::move(command));
    }
    ready_.notify_one();  // after the unlock, so the I/O thread does not wake into a held mutex
    return Unit{};
}

bool ServerInbox::push_line(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        lines_.push_back(std::move(line));
    }
    ready_.notify_one();
    return true;
}

ServerInbox::Item ServerInbox::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !commands_.empty() || !lines_.empty(); });
    if (!commands_.empty()) {
        WorkerCommand command = std::move(commands_.front());
        commands_.pop_front();
        return command;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return OutputLine{std::move(line)};
}

std::vector<Shutdown> ServerInbox::close(const std::string& reason) {
    std::deque<WorkerCommand> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closed_reason_ = reason;
        // Taken out in the same locked step that sets closed_, so no command can slip in between
        // and stay unanswered. Replies go out after the unlock because send() may run a receiver's
        // settle function on this thread.
        dropped.swap(commands_);
        lines_.clear();
    }
    std::vector<Shutdown> shutdowns;
    for (auto& command : dropped) {
        if (auto* shutdown = std::get_if<Shutdown>(&command)) shutdowns.push_back(std::move(*shutdown));
        else if (auto& request = std::get<Request>(command); request.reply) request.reply->send(Err{reason});
    }
    return shutdowns;
}

bool ServerInbox::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace qv
