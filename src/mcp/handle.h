#pragma once
// The rest of the program reaches a running server only through its handle.
#include <memory>
#include <string>

#include "mcp/server_inbox.h"
#include "shell/result.h"

namespace qv {

inline constexpr const char* kClosedChannelText = "sending on a closed channel";

class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<ServerInbox> inbox) : inbox_(std::move(inbox)) {}

    // Fails with "sending on a closed channel" once the server's I/O thread has
    // taken a Shutdown or the end of the child's output.
    Status send(WorkerCommand command) const {
        if (inbox_->push_command(std::move(command))) return Unit{};
        return Err{kClosedChannelText};
    }

    // The server is gone or going: its output ended, or it was shut down.
    bool closed() const { return inbox_->closed(); }

private:
    std::shared_ptr<ServerInbox> inbox_;
};

struct McpHandle {
    CommandSender sender;
};

}  // namespace qv
