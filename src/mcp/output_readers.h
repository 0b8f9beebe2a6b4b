#pragma once
// The two threads that read a server's output streams.
#include <memory>
#include <string_view>

#include "mcp/server_inbox.h"
#include "platform/unique_fd.h"

namespace qv {

// Sent to the I/O thread once, after the last line of the server's output.
inline constexpr std::string_view kEndMark = "__EOF__";

// Logs every output line ("MCP stdout: ") and hands it to the I/O thread;
// at the end of the stream (or a read failure, or a line that is not UTF-8
// text) closes the pipe and sends the end mark.
void mcp_stdout_reader(UniqueFd pipe, std::shared_ptr<ServerInbox> inbox);

// Logs every error output line ("MCP stderr: ") until the stream ends.
void mcp_stderr_reader(UniqueFd pipe);

}  // namespace qv
