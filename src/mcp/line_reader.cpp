/*
 * Collects bytes from a pipe and hands them out line by line, keeping what was read past a line
 * feed for the next call.
 */
#include "mcp/line_reader.h"

#include <utility>

#include "platform/paths.h"
#include "platform/pipe_io.h"

namespace qv {

namespace {
// Text that is not UTF-8 gives the same empty result as the end of the stream, so a caller's read
// loop stops there.
std::optional<std::string> checked(std::string line) {
    if (!is_valid_utf8(line)) return std::nullopt;
    return line;
}
}  // namespace

std::optional<std::string> LineReader::next() {
    char buffer[kBufferSize];
    for (;;) {
        auto feed = pending_.find('\n', scanned_);
        if (feed != std::string::npos) {
            std::string line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            scanned_ = 0;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return checked(std::move(line));
        }
        // After "abc" without a feed the next search starts at index 3, so a long line is not
        // searched again from its start with each read.
        scanned_ = pending_.size();
        if (ended_ || !pipe_) return std::nullopt;
        auto got = read_some(pipe_.get(), buffer, sizeof buffer);
        if (!got) {  // a failed read loses the unfinished line
            ended_ = true;
            return std::nullopt;
        }
        if (got.value() == 0) {
            ended_ = true;
            if (pending_.empty()) return std::nullopt;
            // The exchange empties the buffer, so the unfinished last line is handed out once and
            // the next call finds nothing.
            return checked(std::exchange(pending_, std::string()));
        }
        pending_.append(buffer, got.value());
    }
}

}  // namespace qv
