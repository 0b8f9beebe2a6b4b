#include "platform/pipe_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace qv {

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {
// Keeps SIGPIPE from this thread while it writes, and swallows the one a
// write to a closed pipe raises, so the write just fails with EPIPE.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    }
    ~SigpipeBlocked() {
        if (raised_) {
            timespec none{0, 0};
            while (sigtimedwait(&pipe_only_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void note_raised() { raised_ = !sigismember(&previous_, SIGPIPE); }

private:
    sigset_t pipe_only_;
    sigset_t previous_;
    bool raised_ = false;
};
}  // namespace

Status write_all(int fd, std::string_view data) {
    auto written = write_all_unless(fd, data, -1);  // poll skips a negative descriptor
    if (!written) return Err{written.error()};
    return Unit{};
}

Result<bool> write_all_unless(int fd, std::string_view data, int interrupt) {
    SigpipeBlocked blocked;
    // Written at once while the pipe has room (one call for a reply's
    // round trip); only a full pipe waits, and then gives way to `interrupt`.
    bool wait_for_room = false;
    while (!data.empty()) {
        if (wait_for_room) {
            pollfd watched[] = {{interrupt, POLLIN, 0}, {fd, POLLOUT, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return Err{os_error_text(errno)};
            }
            if (watched[0].revents != 0) return false;
        }
        ssize_t written = ::write(fd, data.data(), data.size());  // a closed reader shows here as EPIPE
        if (written < 0) {
            int error = errno;
            wait_for_room = error == EAGAIN;
            if (error == EINTR || error == EAGAIN) continue;
            if (error == EPIPE) blocked.note_raised();
            return Err{os_error_text(error)};
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        wait_for_room = !data.empty();
    }
    return true;
}

Status set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Err{os_error_text(errno)};
    return Unit{};
}

Result<std::size_t> read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return Err{os_error_text(errno)};
    }
}

}  // namespace qv
