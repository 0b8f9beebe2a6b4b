/*
 * Runs one read loop per output stream, each on a LineReader that owns its pipe; stdout lines also
 * feed the inbox, stderr lines are only logged.
 */
#include "mcp/output_readers.h"

#include "mcp/line_reader.h"
#include "platform/log_line.h"

namespace qv {

void mcp_stdout_reader(UniqueFd pipe, std::shared_ptr<ServerInbox> inbox) {
    LineReader reader(std::move(pipe));
    while (auto line = reader.next()) {
        log_line("MCP stdout: " + *line);
        inbox->push_line(std::move(*line));  // refused once the I/O thread has ended: keep draining
    }
    // The pipe is given up before the end mark goes out, so it is already closed when the I/O
    // thread learns of the end.
    reader.close();
    inbox->push_line(std::string(kEndMark));
}

void mcp_stderr_reader(UniqueFd pipe) {
    LineReader reader(std::move(pipe));
    while (auto line = reader.next()) log_line("MCP stderr: " + *line);
}

}  // namespace qv
