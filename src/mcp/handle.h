#pragma once
// The rest of the program reaches a running server only through its handle.
#include <memory>
#include <string>

#include "mcp/server_inbox.h"
#include "shell/result.h"

namespace qv {

class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<ServerInbox> inbox) : inbox_(std::move(inbox)) {}

    // Once the server's I/O thread has taken a Shutdown or the end of the
    // child's output, fails with what its waiting callers were told then:
    // "MCP服务器已停止，命令未完成" or "MCP进程已关闭".
    Status send(WorkerCommand command) const { return inbox_->push_command(std::move(command)); }

    // The server is gone or going: its output ended, or it was shut down.
    bool closed() const { return inbox_->closed(); }

private:
    std::shared_ptr<ServerInbox> inbox_;
};

struct McpHandle {
    CommandSender sender;
};

}  // namespace qv
