#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qv {
namespace {

bool is_dev_null(int fd) {
    struct stat seen {}, null {};
    return ::fstat(fd, &seen) == 0 && ::stat("/dev/null", &null) == 0 && seen.st_rdev == null.st_rdev &&
           S_ISCHR(seen.st_mode);
}

// Started with some standard streams closed, the program fills them with
// /dev/null, so a pipe opened afterwards never takes their numbers.
TEST(StandardStreams, ClosedOnesAreFilledBeforeAnythingElseIsOpened) {
    const std::vector<std::vector<int>> closed_sets = {{1}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : closed_sets) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : closed) ::close(fd);
            keep_standard_streams_open();
            int fds[2];
            bool ok = ::pipe(fds) == 0 && fds[0] > 2 && fds[1] > 2;
            for (int fd : closed) ok = ok && is_dev_null(fd);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed set of size " << closed.size();
    }
}

}  // namespace
}  // namespace qv
