#include "platform/locked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/pipe_io.h"

namespace qv {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(20);

// Takes the lock without waiting: false when another holder keeps it from us.
Result<bool> try_lock(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return Err{os_error_text(errno)};
    }
    return true;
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

// One try, waiting for nothing: whether the file now holds `text` under our
// shared lock. To write, the lock is taken alone, then shared again and the
// content checked once more, since a writer of another text may have come in
// between (flock converts not atomically). A failed conversion holds nothing.
Result<bool> share_with_text(int fd, std::string_view text) {
    auto shared = try_lock(fd, LOCK_SH);
    if (!shared || !shared.value()) return shared;  // false: a writer holds it for a moment
    auto same = holds(fd, text);
    if (!same || same.value()) return same;
    auto alone = try_lock(fd, LOCK_EX);
    if (!alone || !alone.value()) return alone;
    if (auto written = rewrite(fd, text); !written) return Err{written.error()};
    auto shared_again = try_lock(fd, LOCK_SH);
    if (!shared_again || !shared_again.value()) return shared_again;
    return holds(fd, text);
}

}  // namespace

Result<std::optional<LockedFile>> LockedFile::replace(const std::filesystem::path& path, std::string_view text,
                                                     const std::function<bool()>& given_up) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return Err{os_error_text(errno)};
    // Each round reads the content again, so a text that another user wrote
    // meanwhile is shared at once rather than after that user's release.
    for (;;) {
        if (given_up()) return std::optional<LockedFile>();
        auto ours = share_with_text(fd.get(), text);
        if (!ours) return Err{ours.error()};
        if (ours.value()) return std::optional<LockedFile>(LockedFile(std::move(fd)));
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace qv
