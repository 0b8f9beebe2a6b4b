#pragma once
// What a server's I/O thread waits on: commands from handles and output lines
// from the stdout reader, in one place so that it wakes for either at once.
// A waiting command is always taken before a waiting line.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "mcp/worker_command.h"
#include "platform/unique_fd.h"

namespace qv {

class ServerInbox {
public:
    ServerInbox();

    struct OutputLine {
        std::string text;
    };
    using Item = std::variant<WorkerCommand, OutputLine>;

    // Fails once the I/O thread has ended, with the reason it gave.
    Status push_command(WorkerCommand command);
    // False once the I/O thread has ended.
    bool push_line(std::string line);

    // Blocks until a command or a line is there.
    Item next();

    // Readable from the moment a Shutdown is pushed, so that a write to a
    // server that reads no more gives way to it.
    int shutdown_signal() const { return shutdown_signal_.get(); }

    // The I/O thread is ending: later sends fail and queued requests get
    // `reason` as their failure. Queued Shutdowns are handed back, for their
    // acknowledgement once the process tree has ended.
    std::vector<Shutdown> close(const std::string& reason);
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WorkerCommand> commands_;
    std::deque<std::string> lines_;
    bool closed_ = false;
    std::string closed_reason_;
    UniqueFd shutdown_signal_;
};

}  // namespace qv
