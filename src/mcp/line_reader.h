#pragma once
// Splits a child's output stream into lines.
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace qv {

class LineReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit LineReader(UniqueFd pipe) : pipe_(std::move(pipe)) {}

    // The next line without its line feed (nor a carriage return right before
    // it); the last bytes without a line feed are a line too. Nothing at the
    // end of the stream, at a read failure, or when a line is not UTF-8 text.
    std::optional<std::string> next();

    void close() { pipe_.reset(); }

private:
    UniqueFd pipe_;
    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
    bool ended_ = false;
};

}  // namespace qv
