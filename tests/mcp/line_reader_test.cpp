/*
 * Sends bytes through a real pipe and compares the lines the reader gives until the stream ends.
 * The writing runs on a second thread while the test reads, and closing the write end is what
 * tells the reader that no more will come.
 */
#include "mcp/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/pipe_io.h"

namespace qv {
namespace {

// Every line a reader gives for `bytes` written to a pipe (then closed).
std::vector<std::string> lines_of(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A write to a full pipe blocks until someone reads, so writing and reading cannot safely
    // share a thread. `bytes` is captured by reference, which holds because the thread is joined
    // before the function returns.
    std::thread writer([&, fd = fds[1]] {
        (void)write_all(fd, bytes);
        ::close(fd);
    });
    LineReader reader{UniqueFd(fds[0])};
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    writer.join();
    return lines;
}

TEST(LineReader, SplitsAsTheServerProtocolNeeds) {
    const std::string long_line(20000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expect;
    };
    // A CR is dropped only right before a feed. Bad UTF-8 ends the reading for good: neither the
    // bad line nor the valid one after it is given.
    const Case cases[] = {
        {"plain lines", "a\nb\n", {"a", "b"}},
        {"CRLF loses both", "a\r\nb\r\n", {"a", "b"}},
        {"a lone CR stays", "a\rb\n", {"a\rb"}},
        {"last line without a feed", "a\nlast", {"a", "last"}},
        {"last line keeps a CR it has no feed for", "a\r", {"a\r"}},
        {"empty lines are lines", "\n\nx\n", {"", "", "x"}},
        {"nothing", "", {}},
        {"lines longer than the buffer", long_line + "\n" + long_line, {long_line, long_line}},
        {"text that is not UTF-8 ends the stream", "ok\nbad\xff\nnever\n", {"ok"}},
        {"UTF-8 text", "中文\n", {"中文"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.expect) << c.what;
}

}  // namespace
}  // namespace qv
