#pragma once
// The thread that owns one server's child process.
#include <memory>

#include "mcp/server_inbox.h"
#include "platform/process.h"

namespace qv {

// Serves the server's commands and output lines until a Shutdown, the end of
// its output or a write it no longer takes, then ends the child's process
// tree. The child's stdout pipe has gone to the stdout reader already; the
// stderr reader is started here. Closes the inbox when it ends, so later
// sends on the handle fail.
void mcp_io_thread(ChildProcess child, std::shared_ptr<ServerInbox> inbox);

}  // namespace qv
