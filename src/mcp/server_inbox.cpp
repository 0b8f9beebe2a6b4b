#include "mcp/server_inbox.h"

namespace qv {

Status ServerInbox::push_command(WorkerCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Err{closed_reason_};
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

void ServerInbox::close(const std::string& reason) {
    std::deque<WorkerCommand> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closed_reason_ = reason;
        dropped.swap(commands_);
        lines_.clear();
    }
    for (auto& command : dropped)
        if (auto* request = std::get_if<Request>(&command); request && request->reply) request->reply->send(Err{reason});
}

bool ServerInbox::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace qv
