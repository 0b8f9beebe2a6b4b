#include "platform/locked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/pipe_io.h"

namespace qv {

namespace {

Status lock(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return Err{os_error_text(errno)};
    return Unit{};
}

// Whether the file's whole content is `text`.
Result<bool> holds(int fd, std::string_view text) {
    std::string content(text.size() + 1, '\0');  // one byte more tells a longer file
    std::size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Err{os_error_text(errno)};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == text.size() && std::string_view(content.data(), got) == text;
}

Status rewrite(int fd, std::string_view text) {
    if (::ftruncate(fd, 0) != 0) return Err{os_error_text(errno)};
    if (::lseek(fd, 0, SEEK_SET) != 0) return Err{os_error_text(errno)};
    return write_all(fd, text);
}

}  // namespace

Result<LockedFile> LockedFile::replace(const std::filesystem::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return Err{os_error_text(errno)};
    // Shared while the content is ours; to write, the lock is taken alone, then
    // shared again and the content checked once more, since a writer waiting
    // for another text may have come in between (flock converts not atomically).
    for (;;) {
        if (auto shared = lock(fd.get(), LOCK_SH); !shared) return Err{shared.error()};
        auto same = holds(fd.get(), text);
        if (!same) return Err{same.error()};
        if (same.value()) return LockedFile(std::move(fd));
        if (auto alone = lock(fd.get(), LOCK_EX); !alone) return Err{alone.error()};
        if (auto written = rewrite(fd.get(), text); !written) return Err{written.error()};
    }
}

}  // namespace qv
